#pragma once

#include "machines/coco/ConcreteMachine.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace CoCoTest {

using Target = Analyser::Static::TandyCoCo::Target;

// A small 6809 assembler's worth of help for the test ROM: bytes go in as commented tables, and
// branches name their labels so that offsets are worked out rather than counted by hand.
class Program {
public:
	explicit Program(uint16_t origin) : origin_(origin) {}

	Program &bytes(std::initializer_list<uint8_t> list) {
		code_.insert(code_.end(), list);
		return *this;
	}
	Program &label(const std::string &name) {
		labels_[name] = here();
		return *this;
	}
	// An 8-bit relative branch (opcode 0x20-0x2F, or 0x8D BSR) to `name`.
	Program &branch(uint8_t opcode, const std::string &name) {
		code_.push_back(opcode);
		fixups_.push_back({code_.size(), name, false});
		code_.push_back(0);
		return *this;
	}
	// An opcode followed by the label's 16-bit address (JMP, JSR, LDX # and the like).
	Program &absolute(std::initializer_list<uint8_t> opcode, const std::string &name) {
		code_.insert(code_.end(), opcode);
		fixups_.push_back({code_.size(), name, true});
		code_.push_back(0);
		code_.push_back(0);
		return *this;
	}
	uint16_t here() const { return uint16_t(origin_ + code_.size()); }
	uint16_t address_of(const std::string &name) const { return labels_.at(name); }

	// The image, `size` bytes from the origin, 0xFF where nothing was put; vectors go in its last bytes.
	std::vector<uint8_t> image(size_t size, const std::map<uint16_t, std::string> &vectors) const {
		std::vector<uint8_t> result(size, 0xff);
		std::copy(code_.begin(), code_.end(), result.begin());
		for(const auto &fixup : fixups_) {
			const uint16_t target = labels_.at(fixup.label);
			if(fixup.is_absolute) {
				result[fixup.offset] = uint8_t(target >> 8);
				result[fixup.offset + 1] = uint8_t(target);
			} else {
				const int displacement = int(target) - int(origin_ + fixup.offset + 1);
				EXPECT_TRUE(displacement >= -128 && displacement < 128) << "branch to " << fixup.label;
				result[fixup.offset] = uint8_t(displacement);
			}
		}
		for(const auto &[address, name] : vectors) {
			const size_t offset = size_t(address - origin_);
			result[offset] = uint8_t(labels_.at(name) >> 8);
			result[offset + 1] = uint8_t(labels_.at(name));
		}
		return result;
	}

private:
	struct Fixup {
		size_t offset;
		std::string label;
		bool is_absolute;
	};
	uint16_t origin_;
	std::vector<uint8_t> code_;
	std::map<std::string, uint16_t> labels_;
	std::vector<Fixup> fixups_;
};

// Supplies `image` as every Colour BASIC and Dragon ROM, and 0xFF-filled Extended and Disk BASIC.
inline ROMMachine::ROMFetcher fetcher_for(const std::vector<uint8_t> &image) {
	return [image](const ROM::Request &) {
		ROM::Map map;
		for(const auto name : {ROM::Name::CoCoColourBASIC10, ROM::Name::Dragon32BASIC}) {
			map[name] = image;
		}
		map[ROM::Name::CoCoExtendedBASIC11] = std::vector<uint8_t>(8192, 0xff);
		map[ROM::Name::CoCoDiskBASIC11] = std::vector<uint8_t>(8192, 0xff);
		return map;
	};
}

} // namespace CoCoTest
