// The software renderer alone, drawing full 768x576 frames of changing content: the scans of a busy MSX 2
// screen (C-BIOS with the MSX bench's cartridge rewriting video memory, on its RGB output) and of the Atari
// 2600's busy picture cartridge (composite), recorded at start-up from the machines as the session
// attaches them, then played back into a fresh renderer frame after frame, 300 frames of each (or as many
// as the first argument gives). Prints CPU time per frame; with a second argument "hash", also a hash of
// every frame drawn (outside the timing), which any change to the renderer must leave alone.
//
// The recording runs each machine for two and a half emulated seconds, two of them with nothing attached,
// which the instruction figure of scripts/bench includes; the difference of two frame counts gives the
// renderer's own cost per frame.

#include "CPUTime.hpp"
#include "MSXBenchCartridge.hpp"
#include "ReadFile.hpp"
#include "analyser/static/atari2600/Target.hpp"
#include "analyser/static/msx/Cartridge.hpp"
#include "analyser/static/msx/Target.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/atari2600/Atari2600.hpp"
#include "machines/msx/MSX.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Outputs::Display::ScanTarget;

constexpr int Width = 768, Height = 576;

// Everything a machine's CRT said to its scan target, in order, with the frames the host drew between.
struct Recording {
	enum class Kind { Modals, Scan, Data, Abandon, Announce, Frame };
	struct Call {
		Kind kind;
		size_t data_start = 0, data_length = 0; // Into `data`, for Data.
		size_t required_length = 0, required_alignment = 0, actual_length = 0;
		ScanTarget::Scan scan{};
		ScanTarget::Event event{};
		bool visible = false;
		ScanTarget::Scan::EndPoint location{};
		uint8_t amplitude = 0;
	};
	ScanTarget::Modals modals;
	std::vector<Call> calls;
	std::vector<uint8_t> data;
	int frames = 0;
};

// A scan target in front of the renderer the session would use: everything goes through to it, and is
// recorded while `recording` is set.
class RecordingScanTarget final : public ScanTarget {
public:
	explicit RecordingScanTarget(ScanTarget &target) : target_(target) {}

	Recording recording;
	bool recording_on = false;

	void start() { recording_on = true; }
	void frame() {
		if(!recording_on) return;
		recording.calls.push_back({Recording::Kind::Frame});
		++recording.frames;
	}

	void set_modals(Modals modals) override {
		modals_ = modals;
		target_.set_modals(modals);
		if(recording_on) {
			recording.modals = modals;
			recording.calls.push_back({Recording::Kind::Modals});
		}
	}
	Scan *begin_scan() override {
		scan_ = target_.begin_scan();
		return scan_;
	}
	void end_scan() override {
		if(recording_on && scan_) {
			Recording::Call call{Recording::Kind::Scan};
			call.scan = *scan_;
			recording.calls.push_back(call);
		}
		target_.end_scan();
	}
	uint8_t *begin_data(size_t required_length, size_t required_alignment) override {
		data_ = target_.begin_data(required_length, required_alignment);
		required_length_ = required_length;
		required_alignment_ = required_alignment;
		return data_;
	}
	void end_data(size_t actual_length) override {
		if(recording_on && data_) {
			const size_t size = std::max<size_t>(Outputs::Display::size_for_data_type(modals_.input_data_type), 1);
			Recording::Call call{Recording::Kind::Data};
			call.data_start = recording.data.size();
			call.data_length = actual_length * size;
			call.required_length = required_length_;
			call.required_alignment = required_alignment_;
			call.actual_length = actual_length;
			recording.data.insert(recording.data.end(), data_, data_ + call.data_length);
			recording.calls.push_back(call);
		}
		target_.end_data(actual_length);
	}
	void abandon_output() override {
		if(recording_on) recording.calls.push_back({Recording::Kind::Abandon});
		target_.abandon_output();
	}
	void submit() override { target_.submit(); }
	void announce(Event event, bool is_visible, const Scan::EndPoint &location, uint8_t amplitude) override {
		if(recording_on) {
			Recording::Call call{Recording::Kind::Announce};
			call.event = event;
			call.visible = is_visible;
			call.location = location;
			call.amplitude = amplitude;
			recording.calls.push_back(call);
		}
		target_.announce(event, is_visible, location, amplitude);
	}
	void report_preferences(Delegate &delegate) override { target_.report_preferences(delegate); }

private:
	ScanTarget &target_;
	Modals modals_;
	Scan *scan_ = nullptr;
	uint8_t *data_ = nullptr;
	size_t required_length_ = 0, required_alignment_ = 0;
};

// Runs a machine for `warm_up` host frames with nothing attached, then as the session does, a host frame at
// a time with the renderer attached, drawing each: those `frames` frames are recorded.
template <typename MachineT> Recording record(MachineT &machine, double rate, int warm_up, int frames) {
	auto *const producer = dynamic_cast<MachineTypes::ScanProducer *>(&machine);
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(&machine);
	for(int frame = 0; frame < warm_up; frame++) {
		timed->run_for(1.0 / rate);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video);
	}

	const auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(Width, Height, 2.2f, 1.0f);
	RecordingScanTarget recorder(*renderer->scan_target());
	recorder.start();
	producer->set_scan_target(&recorder);
	std::vector<uint8_t> &rgba = *renderer->kept_frame();
	int width = 0, height = 0;
	double aspect = 0.0;
	for(int frame = 0; frame < frames; frame++) {
		timed->run_for(1.0 / rate);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer->render_frame(rgba, &width, &height, &aspect);
		recorder.frame();
	}
	producer->set_scan_target(nullptr);
	return std::move(recorder.recording);
}

// Plays `frames` frames of a recording into a fresh renderer, round and round; returns CPU seconds spent and
// folds every frame drawn into `hash`.
double play(const Recording &recording, int frames, uint64_t *hash) {
	const auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(Width, Height, 2.2f, 1.0f);
	ScanTarget &target = *renderer->scan_target();
	std::vector<uint8_t> &rgba = *renderer->kept_frame();
	int width = 0, height = 0;
	double aspect = 0.0;

	const double start = cpu_seconds();
	double excluded = 0.0;
	size_t position = 0;
	for(int frame = 0; frame < frames;) {
		const Recording::Call &call = recording.calls[position];
		position = (position + 1) % recording.calls.size();
		switch(call.kind) {
		case Recording::Kind::Modals:
			target.set_modals(recording.modals);
			break;
		case Recording::Kind::Scan:
			if(ScanTarget::Scan *const scan = target.begin_scan()) {
				*scan = call.scan;
				target.end_scan();
			}
			break;
		case Recording::Kind::Data:
			if(uint8_t *const data = target.begin_data(call.required_length, call.required_alignment)) {
				memcpy(data, recording.data.data() + call.data_start, call.data_length);
				target.end_data(call.actual_length);
			}
			break;
		case Recording::Kind::Abandon:
			target.abandon_output();
			break;
		case Recording::Kind::Announce:
			target.announce(call.event, call.visible, call.location, call.amplitude);
			break;
		case Recording::Kind::Frame:
			renderer->render_frame(rgba, &width, &height, &aspect);
			if(hash) {
				const double hashing = cpu_seconds();
				for(const uint8_t byte : rgba)
					*hash = (*hash ^ byte) * 0x100000001b3ull;
				excluded += cpu_seconds() - hashing;
			}
			++frame;
			break;
		}
	}
	return cpu_seconds() - start - excluded;
}

std::unique_ptr<MSX::Machine> make_msx2() {
	const std::string folder = std::string(VYBRM_TESTDATA) + "/msx-cbios/";
	const auto bios = read_file(folder + "cbios_main_msx2.rom");
	const auto sub = read_file(folder + "cbios_sub.rom");
	if(bios.empty() || sub.empty()) return nullptr;
	Analyser::Static::MSX::Target target;
	target.model = Analyser::Static::MSX::Target::Model::MSX2;
	// The MSX bench's cartridge: a loop writing video memory and its bank register.
	target.media.cartridges.push_back(msx_bench_cartridge());
	return MSX::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::MSX2GenericBIOS, bios}, {ROM::Name::MSX2Extension, sub}};
	});
}

std::unique_ptr<Atari2600::Machine> make_atari2600() {
#ifdef VYBRM_ATARI2600_BUSY_CART
	const auto image = read_file(VYBRM_ATARI2600_BUSY_CART);
#else
	const std::vector<uint8_t> image;
#endif
	if(image.empty()) return nullptr;
	Analyser::Static::Atari2600::Target target;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0, int64_t(image.size()), image);
	target.media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));
	return Atari2600::Machine::create(&target, {});
}

} // namespace

int main(int argc, char **argv) {
	const int frames = argc > 1 ? std::max(0, std::atoi(argv[1])) : 300;
	const bool hashed = argc > 2 && std::string(argv[2]) == "hash";
	int64_t drawn = 0;
	const auto measure = [&](const char *name, auto machine) {
		if(!machine) {
			std::fprintf(stderr, "renderer: no %s (C-BIOS in the test data; dasm for the 2600's cartridge)\n", name);
			return false;
		}
		// Two emulated seconds to boot (C-BIOS's logo gives way to the cartridge), then 30 frames recorded.
		const Recording recording = record(*machine, 60.0, 120, 30);
		machine.reset();
		uint64_t hash = 0xcbf29ce484222325ull;
		const double seconds = play(recording, frames, hashed ? &hash : nullptr);
		drawn += frames;
		std::printf("renderer %s: %d frames of %dx%d from %d recorded (%zu calls, %zu sample bytes): %.3f ms CPU per "
		            "frame, %.1f frames per CPU second; pictures' hash %016llx\n",
		            name, frames, Width, Height, recording.frames, recording.calls.size(), recording.data.size(),
		            frames ? seconds * 1e3 / frames : 0.0, seconds > 0 ? frames / seconds : 0.0,
		            (unsigned long long)hash);
		return true;
	};
	if(!measure("msx2", make_msx2()) || !measure("atari2600", make_atari2600())) return 1;
	std::printf("emulated cycles: %lld\n", (long long)drawn);
	return 0;
}
