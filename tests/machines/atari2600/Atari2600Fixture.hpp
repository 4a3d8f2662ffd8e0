#pragma once

// Shared by the Atari 2600 tests: the test cartridges assembled at build time, machines built on an image,
// a scan target that keeps the TIA's pixel lines, and the colours the TIA gives its registers' values.

#include "analyser/static/atari2600/Target.hpp"
#include "machines/atari2600/ConcreteMachine.hpp"
#include "outputs/display/ScanTarget.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "tests/TestInputs.hpp"
#include "tests/machines/PictureCapture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Atari2600Test {

inline bool have_carts() {
#ifdef VYBRM_ATARI2600_CARTS
	return true;
#else
	return false;
#endif
}

#define SKIP_WITHOUT_CARTS()                                                                                           \
	if(!Atari2600Test::have_carts())                                                                                   \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "dasm was not found when building: no test cartridges"

inline std::filesystem::path cart_path([[maybe_unused]] const std::string &name) {
#ifdef VYBRM_ATARI2600_CARTS
	return std::filesystem::path(VYBRM_ATARI2600_CARTS) / (name + ".bin");
#else
	return {};
#endif
}

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_cart(const std::string &name) { return read_file(cart_path(name)); }

using PagingModel = Analyser::Static::Atari2600::Target::PagingModel;

// The machine the factory's family function builds for this image and scheme.
inline std::unique_ptr<Atari2600::ConcreteMachine>
make_machine(const std::vector<uint8_t> &image, PagingModel model = PagingModel::None, bool uses_superchip = false) {
	Analyser::Static::Atari2600::Target target;
	target.paging_model = model;
	target.uses_superchip = uses_superchip;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0, int64_t(image.size()), image);
	target.media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));
	auto machine = Atari2600::Machine::create(&target, {});
	return std::unique_ptr<Atari2600::ConcreteMachine>(static_cast<Atari2600::ConcreteMachine *>(machine.release()));
}

// A line's pixels as the TIA hands them over: luminance in the low byte, phase in the high.
using Line = std::vector<uint16_t>;

// The TIA's pixel runs, two-byte samples.
using LineCapture = PixelRuns::Capture<uint16_t>;

// The sample a colour register value gives, worked from the chip's documented levels and hues rather than
// from its code: eight luminances, and a phase per hue (255: none).
inline uint16_t ntsc_sample(uint8_t value) {
	static constexpr uint8_t luminances[8] = {0, 36, 72, 109, 145, 182, 218, 255};
	static constexpr uint8_t phases[16] = {255, 17, 7, 125, 115, 106, 96, 86, 76, 67, 57, 47, 37, 27, 18, 8};
	return uint16_t(luminances[(value >> 1) & 7] | (phases[value >> 4] << 8));
}
inline uint16_t pal_sample(uint8_t value) {
	static constexpr uint8_t luminances[8] = {0, 36, 72, 109, 145, 182, 218, 255};
	static constexpr uint8_t phases[16] = {255, 255, 74, 52, 84, 42, 95, 31, 105, 21, 116, 10, 127, 0, 255, 255};
	return uint16_t(luminances[(value >> 1) & 7] | (phases[value >> 4] << 8));
}
constexpr uint16_t Black = 0xff00;

// Runs the machine for whole NTSC frames' worth of cycles and brings its outputs up to date.
inline void run_frames(Atari2600::ConcreteMachine &machine, int frames) {
	for(int frame = 0; frame < frames; ++frame) {
		machine.run_for_cycles(Cycles(262 * 76));
		machine.flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
}

// A line of 160 pixels of one sample, with runs of others painted in.
struct Painter {
	Line line;
	explicit Painter(uint16_t background) : line(160, background) {}
	Painter &paint(int first, int count, uint16_t sample) {
		for(int pixel = first; pixel < first + count && pixel < 160; ++pixel)
			line[size_t(pixel)] = sample;
		return *this;
	}
};

// The first pixel at which two lines differ, or -1.
inline int first_difference(const Line &a, const Line &b) {
	if(a.size() != b.size()) return 0;
	for(size_t c = 0; c < a.size(); ++c) {
		if(a[c] != b[c]) return int(c);
	}
	return -1;
}

} // namespace Atari2600Test
