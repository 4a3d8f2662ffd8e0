#pragma once

#include "instruction_sets/m50740/Executor.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace M50740Test {

// A test firmware image assembled from tests/instruction_sets/m50740/firmware, or empty when ca65 was
// not there to assemble it.
inline std::vector<uint8_t> firmware(const std::string &name) {
#ifdef VYBRM_M50740_FIRMWARE
	std::ifstream file(std::string(VYBRM_M50740_FIRMWARE) + "/" + name + ".bin", std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#else
	(void)name;
	return {};
#endif
}

// A 4 KB image for 0x1000..0x1FFF written byte by byte, for the cases firmware cannot reach.
struct Image {
	std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0xff);

	Image &at(uint16_t address, std::initializer_list<uint8_t> code) {
		size_t offset = address - 0x1000u;
		for(const uint8_t byte : code)
			bytes.at(offset++) = byte;
		return *this;
	}
	Image &word(uint16_t address, uint16_t value) { return at(address, {uint8_t(value), uint8_t(value >> 8)}); }
	// Resets to `start`.
	Image &reset_to(uint16_t start) { return word(0x1ffe, start); }
};

// Ports that record what the chip drives and answer with set levels.
struct Ports : public InstructionSet::M50740::PortHandler {
	struct Output {
		int port;
		uint8_t value;
		bool operator==(const Output &) const = default;
	};
	std::vector<Output> outputs;
	std::vector<int64_t> catch_ups;
	uint8_t inputs[4] = {0, 0, 0, 0};
	// Port accesses in order: "R0" for a read of port 0's pins, "W0=F4" for an output.
	std::string trace;

	void run_ports_for(int64_t cycles) override { catch_ups.push_back(cycles); }
	void set_port_output(int port, uint8_t value) override {
		outputs.push_back({port, value});
		char text[16];
		std::snprintf(text, sizeof(text), "W%d=%02X ", port, value);
		trace += text;
	}
	uint8_t get_port_input(int port) override {
		trace += "R" + std::to_string(port) + " ";
		return inputs[port];
	}
};

} // namespace M50740Test
