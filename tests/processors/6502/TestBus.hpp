#pragma once

// A recording 6502 bus for both cores: 64 KiB of RAM, a trace of every cycle, a callback at a
// chosen cycle (to move the processor's inputs) and a watch for a program that loops on itself.

#include "processors/6502/MOS6502/MOS6502.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace M6502Test {

// Both cores' kinds of bus cycle, as one.
enum class Kind : uint8_t { Read, OpcodeFetch, Write, Ready, Idle };

struct Cycle {
	Kind kind;
	uint16_t address;
	uint8_t value;

	bool operator==(const Cycle &) const = default;
};

inline const char *name_of(Kind kind) {
	switch(kind) {
	case Kind::Read:
		return "read";
	case Kind::OpcodeFetch:
		return "fetch";
	case Kind::Write:
		return "write";
	case Kind::Ready:
		return "ready";
	case Kind::Idle:
		return "idle";
	}
	return "?";
}

inline std::string describe(const Cycle &cycle) {
	char text[32];
	std::snprintf(text, sizeof(text), "%s %04x %02x", name_of(cycle.kind), cycle.address, cycle.value);
	return text;
}

// How gtest shows a cycle.
inline void PrintTo(const Cycle &cycle, std::ostream *stream) { *stream << describe(cycle); }

class TestBus : public CPU::MOS6502Esque::BusHandler<uint16_t> {
public:
	std::array<uint8_t, 65536> memory{};

	bool tracing = true;
	std::vector<Cycle> trace;
	int64_t cycles = 0; // Bus cycles performed, stretched ones counted at their length.

	// Called after the cycle with this index (0 is the first) has been performed.
	int64_t callback_cycle = -1;
	std::function<void()> callback;

	// Called at every opcode fetch, as a machine's trap would be; may replace the byte fetched.
	std::function<void(uint16_t address, uint8_t &opcode)> on_fetch;

	// How long each cycle lasts; `Ready` cycles last `ready_length`.
	int cycle_length = 1;
	int ready_length = 1;

	// Set when an opcode is fetched from the address of the previous opcode fetch: a JMP * or a
	// branch to itself, with which test programs end.
	bool looped = false;
	uint16_t last_fetch = 0xffff;

	// The micro-op core's bus.
	Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t address, uint8_t *value) {
		using CPU::MOS6502Esque::BusOperation;
		switch(operation) {
		case BusOperation::OpcodeFetch:
			return access(Kind::OpcodeFetch, address, *value);
		case BusOperation::Read:
			return access(Kind::Read, address, *value);
		case BusOperation::Write:
			return access(Kind::Write, address, *value);
		case BusOperation::Ready:
			return access(Kind::Ready, address, *value);
		default:
			return access(Kind::Idle, address, *value);
		}
	}

	// The decoder-driven core's bus.
	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	Cycles perform(AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using CPU::MOS6502Mk2::BusOperation;
		constexpr Kind kind = operation == BusOperation::Read          ? Kind::Read
		                      : operation == BusOperation::OpcodeFetch ? Kind::OpcodeFetch
		                      : operation == BusOperation::Write       ? Kind::Write
		                      : operation == BusOperation::Ready       ? Kind::Ready
		                                                               : Kind::Idle;
		if constexpr(CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read) {
			return access(kind, uint16_t(address), value);
		} else {
			uint8_t byte = value;
			return access(kind, uint16_t(address), byte);
		}
	}

	void load(const std::vector<uint8_t> &bytes, uint16_t address) {
		for(const uint8_t byte : bytes)
			memory[address++] = byte;
	}

	// The cycles traced from `start` up to the next opcode fetch after it.
	std::vector<Cycle> cycles_of_instruction(std::size_t start) const {
		std::vector<Cycle> result;
		for(std::size_t index = start; index < trace.size(); ++index) {
			if(index != start && trace[index].kind == Kind::OpcodeFetch) break;
			result.push_back(trace[index]);
		}
		return result;
	}

private:
	Cycles access(Kind kind, uint16_t address, uint8_t &value) {
		switch(kind) {
		case Kind::OpcodeFetch:
			looped = address == last_fetch;
			last_fetch = address;
			value = memory[address];
			if(on_fetch) on_fetch(address, value);
			break;
		case Kind::Read:
			value = memory[address];
			break;
		case Kind::Write:
			memory[address] = value;
			break;
		default:
			break;
		}
		// Stalled and idle cycles carry no data.
		if(tracing) trace.push_back({kind, address, kind == Kind::Ready || kind == Kind::Idle ? uint8_t(0) : value});
		const int length = kind == Kind::Ready ? ready_length : cycle_length;
		const int64_t index = cycles;
		cycles += length;
		if(callback && index == callback_cycle) callback();
		return Cycles(length);
	}
};

} // namespace M6502Test
