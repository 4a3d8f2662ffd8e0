#pragma once

// What a machine run in pieces of different lengths is compared by: a digest of every frame it draws, every sample
// it makes, and an endless tape to play it meanwhile; and the means to place a test program's pieces.

#include "analyser/static/Media.hpp"
#include "outputs/speaker/Speaker.hpp"
#include "storage/tape/Tape.hpp"
#include "tests/components/RasterCapture.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace RunsCapture {

// An endless tape of pulses of ever-changing lengths, so that EAR in changes at unaligned times.
class RunsTape : public Storage::Tape::Tape {
	class Serialiser : public Storage::Tape::FormatSerialiser {
	public:
		Pulse get_next_pulse() override {
			++count_;
			return Pulse(count_ & 1 ? Pulse::High : Pulse::Low,
			             Storage::Time(uint32_t(500 + (count_ * 337) % 2100), 3'500'000));
		}
		void reset() override { count_ = 0; }
		bool is_at_end() const override { return false; }

	private:
		uint32_t count_ = 0;
	};

public:
	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>();
	}
};

// Every sample the speaker makes, in order.
class SampleRecorder : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~SampleRecorder() = default;
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		const std::lock_guard lock(mutex_);
		samples_.insert(samples_.end(), buffer.begin(), buffer.end());
	}
	std::vector<int16_t> samples() {
		const std::lock_guard lock(mutex_);
		return samples_;
	}

private:
	std::mutex mutex_;
	std::vector<int16_t> samples_;
};

// A digest of every frame the CRT completes, pixel by pixel.
class FrameDigests : public RasterCapture {
public:
	std::vector<uint64_t> digests;

	void announce(Event event, bool is_visible, const Scan::EndPoint &location, uint8_t level) override {
		RasterCapture::announce(event, is_visible, location, level);
		for(; !frames.empty(); frames.pop_front()) {
			uint64_t digest = 0xcbf2'9ce4'8422'2325;
			const auto mix = [&](uint64_t value) { digest = (digest ^ value) * 0x100'0000'01b3; };
			for(size_t y = 0; y < frames.front().size(); ++y) {
				mix(0xffff'0000 | y);
				for(const auto &sample : frames.front()[y])
					mix(uint64_t(sample.value) << 8 | uint64_t(sample.kind));
			}
			digests.push_back(digest);
		}
	}
};

// Attaches the capture and the recorder to a machine's display and speaker, and puts the endless tape in it.
template <typename MachineT> void watch(MachineT &machine, FrameDigests &capture, SampleRecorder &recorder) {
	machine.set_scan_target(&capture);
	auto *const speaker = machine.get_speaker();
	speaker->set_output_rate(44100.0f, 512, false);
	speaker->set_delegate(&recorder);
	Analyser::Static::Media media;
	media.tapes.push_back(std::make_shared<RunsTape>());
	machine.insert_media(media);
}

// Copies `code` into `program` at `at`.
inline void place(std::vector<uint8_t> &program, size_t at, std::initializer_list<uint8_t> code) {
	std::copy(code.begin(), code.end(), program.begin() + ptrdiff_t(at));
}

} // namespace RunsCapture
