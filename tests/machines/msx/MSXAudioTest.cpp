// Every sound source reaches the speaker through its own port: the PSG, the key click on PPI port C,
// the SCC of a Konami cartridge and the YM2413 of MSX-MUSIC. The speaker runs on the audio worker.

#include "MSXFixture.hpp"

#include "outputs/speaker/Speaker.hpp"

#include <atomic>
#include <cstdlib>

using namespace MSXTest;

namespace {

class PeakMeter : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~PeakMeter() = default;

	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		int peak = peak_.load();
		for(const int16_t sample : buffer)
			peak = std::max(peak, std::abs(int(sample)));
		peak_.store(peak);
		blocks_.fetch_add(1);
	}
	int peak() const { return peak_.load(); }
	int blocks() const { return blocks_.load(); }

private:
	std::atomic<int> peak_{0};
	std::atomic<int> blocks_{0};
};

// Runs the steps, then half a second more, and measures the loudest sample.
template <typename MachineT> int peak_after(std::unique_ptr<MachineT> machine, const std::vector<Step> &steps) {
	PeakMeter meter;
	auto *const speaker = machine->get_speaker();
	speaker->set_output_rate(44100.0f, 512, false);
	speaker->set_delegate(&meter);
	EXPECT_EQ(run_table(*machine, steps).mismatches, 0);
	for(int frame = 0; frame < 25; ++frame) {
		machine->run_for(0.02);
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	machine.reset(); // Waits for the worker to finish.
	EXPECT_GT(meter.blocks(), 10);
	return meter.peak();
}

std::vector<Step> ay_tone() {
	return {out(0xa0, 0), out(0xa1, 0x80), out(0xa0, 7), out(0xa1, 0xbe), out(0xa0, 8), out(0xa1, 15)};
}

} // namespace

TEST(MSXAudioThreaded, EachSourceIsHeardThroughItsPort) {
	EXPECT_LT(peak_after(make_machine<Model::MSX1>(test_roms()), {}), 50);
	EXPECT_GT(peak_after(make_machine<Model::MSX1>(test_roms()), ay_tone()), 2000);

	// The key click held high is a level of its share of the range: a tenth of the weights' total.
	const int click = peak_after(make_machine<Model::MSX1>(test_roms()), {out(0xab, 0x0f)});
	EXPECT_GT(click, 2800);
	EXPECT_LT(click, 3800);

	// A YM2413 instrument keyed on through ports 0x7C and 0x7D.
	const std::vector<Step> fm = {out(0x7c, 0x30), out(0x7d, 0x10), out(0x7c, 0x10),
	                              out(0x7d, 0x80), out(0x7c, 0x20), out(0x7d, 0x1c)};
	EXPECT_GT(peak_after(make_machine<Model::MSX2, true>(test_roms()), fm), 1000);
	EXPECT_LT(peak_after(make_machine<Model::MSX2, false>(test_roms()), fm), 50);

	// The SCC, paged in by its cartridge's mapper: a square wave on channel 1 at full volume.
	std::vector<Step> scc = {mem(0x9000, 0x3f, 0x9800, 0x00)};
	for(uint16_t c = 0; c < 32; ++c)
		scc.push_back(write_mem(uint16_t(0x9800 + c), c < 16 ? 0x7f : 0x80));
	for(const auto &[address, value] : {std::pair{0x9880, 0x00}, {0x9881, 0x01}, {0x988a, 0x0f}, {0x988f, 0x01}}) {
		scc.push_back(write_mem(uint16_t(address), uint8_t(value)));
	}
	Target target;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0x4000, 0x4000 + 0x20000, std::vector<uint8_t>(0x20000));
	target.media.cartridges.push_back(std::make_shared<Analyser::Static::MSX::Cartridge>(
	    segments, Analyser::Static::MSX::Cartridge::Type::KonamiWithSCC));
	EXPECT_GT(peak_after(make_machine<Model::MSX1>(test_roms(), target), scc), 1000);
}
