#pragma once

// PCs built as a host builds them: through the machine factory, from a target, with a system directory
// that holds GLaBIOS under its catalogue file name, a 2 KB option ROM of 0xFF bytes in place of GLaTICK
// (whose signature is then absent, so the BIOS skips it) and a font made here.

#include "TemporaryDirectory.hpp"
#include "components/RasterCapture.hpp"

#include "analyser/static/pccompatible/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "machines/pccompatible/ConcreteMachine.hpp"
#include "session/BRMSession.hpp"
#include "session/RomFetcher.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace PCTest {

using Model = Analyser::Static::PCCompatible::Model;
using Adaptor = Analyser::Static::PCCompatible::Target::VideoAdaptor;

inline std::filesystem::path glabios_path() {
	return std::filesystem::path(VYBRM_TESTDATA) / "pc-bios" / "GLABIOS.ROM";
}

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream stream(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A font image of `rows` rows per glyph in which every glyph differs: row r of character c is c ^ r, so
// that row 0 spells the character's code and a picture can be read back as text.
inline std::vector<uint8_t> test_font(int rows) {
	std::vector<uint8_t> font(size_t(256 * rows));
	for(int code = 0; code < 256; ++code)
		for(int row = 0; row < rows; ++row)
			font[size_t(code * rows + row)] = uint8_t(code ^ row);
	return font;
}

// The system directory; empty when GLaBIOS is not in the test data, unless it is made for an AT, whose
// BIOS the test adds.
class SystemDirectory {
public:
	explicit SystemDirectory(bool for_at = false) {
		directory_.write("CGA.F08", test_font(8));
		directory_.write("EUMDA9.F14", test_font(14));
		if(for_at) {
			present_ = true;
		} else {
			const auto bios = read_file(glabios_path());
			if(bios.empty()) return;
			directory_.write("GLABIOS_0.2.5_8T.ROM", bios);
			directory_.write("GLaTICK_0.8.5_AT.ROM", std::vector<uint8_t>(2048, 0xff));
			present_ = true;
		}
		index();
	}

	// A further ROM, under its catalogue file name.
	void add(const std::string &name, const std::vector<uint8_t> &image) {
		directory_.write(name, image);
		index();
	}

	bool present() const { return present_; }

	std::unique_ptr<::Machine::DynamicMachine> build(const Analyser::Static::PCCompatible::Target &target,
	                                                 ::Machine::Error *error = nullptr) {
		missing_.clear();
		return ::Machine::create_for_target(&target, vy_brm::make_rom_fetcher(index_, missing_), error);
	}

private:
	void index() {
		index_ = {};
		vy_brm::BRMSession::build_rom_index(index_, directory_.root().string(), 1);
	}

	TemporaryDirectory directory_;
	vy_brm::RomIndex index_;
	std::vector<std::string> missing_;
	bool present_ = false;
};

inline Analyser::Static::PCCompatible::Target target(Model model, Adaptor adaptor) {
	Analyser::Static::PCCompatible::Target target;
	target.model = model;
	target.adaptor = adaptor;
	return target;
}

// The concrete machine behind a factory-built handle.
template <PCCompatible::Model model, PCCompatible::VideoAdaptor adaptor>
PCCompatible::ConcreteMachine<model, adaptor> *concrete(::Machine::DynamicMachine &machine) {
	return dynamic_cast<PCCompatible::ConcreteMachine<model, adaptor> *>(
	    static_cast<PCCompatible::Machine *>(machine.raw_pointer()));
}

// The 80 × 25 text screen at `base`, one line per row, trailing spaces dropped.
inline std::string screen_text(const uint8_t *memory, uint32_t base) {
	std::string text;
	for(int row = 0; row < 25; ++row) {
		std::string line;
		for(int column = 0; column < 80; ++column) {
			const uint8_t character = memory[base + uint32_t(row * 160 + column * 2)];
			line.push_back(character >= 32 && character < 127 ? char(character) : ' ');
		}
		line.erase(line.find_last_not_of(' ') + 1);
		text += line + '\n';
	}
	return text;
}

// The latest captured frame's pixels: each line that shows any, as its data samples in order.
inline std::vector<std::vector<uint32_t>> data_lines(const RasterCapture &capture) {
	std::vector<std::vector<uint32_t>> lines;
	if(capture.frames.empty()) return lines;
	for(const auto &line : capture.frames.back()) {
		std::vector<uint32_t> samples;
		for(const auto &sample : line)
			if(sample.kind == RasterCapture::Kind::Data) samples.push_back(sample.value);
		if(!samples.empty()) lines.push_back(std::move(samples));
	}
	return lines;
}

} // namespace PCTest
