#pragma once

// A test machine for the ARM executor: 4 MB of RAM repeated through the 26-bit address space, with
// access rights per 4 KB page, and one page of test devices that raise IRQ and FIQ requests and set
// page rights, so that programs can arrange their own aborts and interrupts.
//
// Device page (any mode may use it; word writes):
//	DEVICE + 0	IRQ request: non-zero raises it, zero withdraws it
//	DEVICE + 4	FIQ request, likewise
//	DEVICE + 8	page rights: bits 13..0 the page number, bits 31..24 the rights below
//	DEVICE + 12	a word the next read returns; that read also raises the IRQ request
//	DEVICE + 16	the address of one word every access to which is refused (0xffffffff: none)

#include "machines/archimedes/ARM/Executor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ARMTest {

using namespace InstructionSet::ARM;

constexpr uint32_t Device = 0x340'0000;
constexpr uint32_t PageSize = 4096;

enum class Rights : uint8_t {
	Open = 0,       // any access
	Privileged = 1, // user accesses refused
	Refused = 2,    // every access refused
	ReadOnly = 3,   // writes refused
};

struct Access {
	uint32_t address;
	bool write;
	bool trans;
	bool accepted;
	bool operator==(const Access &) const = default;
};

// The bytes of an assembled program; none when it was not built.
inline std::vector<uint8_t> read_binary(const std::string &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TestMachine;

class TestMemory {
public:
	explicit TestMemory(TestMachine &machine) : machine_(machine), ram_(RAMSize) {}

	template <typename IntT> bool read(uint32_t address, IntT &value, bool trans) {
		address &= 0x3ff'ffff;
		if constexpr(sizeof(IntT) == 4) address &= ~3u;
		const bool accepted = permits(address, false, trans);
		log(address, false, trans, accepted);
		if(!accepted) return false;
		if((address & ~(PageSize - 1)) == Device) {
			value = IntT(device_read(address));
			return true;
		}
		std::memcpy(&value, &ram_[address & (RAMSize - 1)], sizeof(IntT));
		return true;
	}

	template <typename IntT> bool write(uint32_t address, IntT value, bool trans) {
		address &= 0x3ff'ffff;
		if constexpr(sizeof(IntT) == 4) address &= ~3u;
		const bool accepted = permits(address, true, trans);
		log(address, true, trans, accepted);
		if(!accepted) return false;
		if((address & ~(PageSize - 1)) == Device) {
			device_write(address, uint32_t(value));
			return true;
		}
		std::memcpy(&ram_[address & (RAMSize - 1)], &value, sizeof(IntT));
		return true;
	}

	// The block transfers' short cut, as the memory controller offers it: the host address of a run of
	// words that all lie in one page that the access may use, away from the device page and the refused
	// word; null otherwise, and always while `offers_blocks` is false or accesses are being logged.
	template <bool is_write> uint8_t *block(uint32_t address, uint32_t bytes, bool trans) {
		const uint32_t first = address & 0x3ff'fffc;
		const uint32_t last = first + bytes - 4;
		if(!offers_blocks || logging || !bytes || last > 0x3ff'ffff || (first ^ last) / PageSize) return nullptr;
		if((first & ~(PageSize - 1)) == Device || (refused_word_ >= first && refused_word_ <= last)) return nullptr;
		if(!permits(first, is_write, trans)) return nullptr;
		++blocks_given;
		return &ram_[first & (RAMSize - 1)];
	}
	bool offers_blocks = false;
	int blocks_given = 0;

	void set_rights(uint32_t address, Rights rights) { rights_[(address & 0x3ff'ffff) / PageSize] = rights; }
	void refuse_word(uint32_t address) { refused_word_ = address == 0xffff'ffff ? address : address & 0x3ff'fffc; }

	uint32_t word(uint32_t address) const {
		uint32_t value;
		std::memcpy(&value, &ram_[address & (RAMSize - 4)], 4);
		return value;
	}
	void set_word(uint32_t address, uint32_t value) { std::memcpy(&ram_[address & (RAMSize - 4)], &value, 4); }
	void set_byte(uint32_t address, uint8_t value) { ram_[address & (RAMSize - 1)] = value; }
	void load(const std::vector<uint8_t> &image, uint32_t address = 0) {
		std::copy(image.begin(), image.end(), ram_.begin() + address);
	}

	// Every access since logging began, when asked for.
	bool logging = false;
	std::vector<Access> accesses;

private:
	static constexpr uint32_t RAMSize = 4 * 1024 * 1024;

	TestMachine &machine_;
	std::vector<uint8_t> ram_;
	std::array<Rights, 0x400'0000 / PageSize> rights_{};
	uint32_t jump_word_ = 0;
	uint32_t refused_word_ = 0xffff'ffff;

	bool permits(uint32_t address, bool write, bool trans) const {
		if((address & ~3u) == refused_word_) return false;
		switch(rights_[address / PageSize]) {
		case Rights::Open:
			return true;
		case Rights::Privileged:
			return !trans;
		case Rights::Refused:
			return false;
		case Rights::ReadOnly:
			return !write;
		}
		return false;
	}

	void log(uint32_t address, bool write, bool trans, bool accepted) {
		if(logging) accesses.push_back({address, write, trans, accepted});
	}

	uint32_t device_read(uint32_t address);
	void device_write(uint32_t address, uint32_t value);
};

class TestMachine {
public:
	Executor<TestMemory, TestMachine> executor{*this, *this};

	// The requests the devices present, as the executor asks for them.
	uint32_t requests = 0;

	// Every genuine SWI's comment; whether the SWI exception follows them.
	std::vector<uint32_t> software_interrupts;
	bool take_software_interrupts = true;
	// Requests to raise when the next SWI is seen, before the executor enters its exception.
	uint32_t requests_on_software_interrupt = 0;

	TestMachine() = default;

	TestMemory &memory() { return executor.memory(); }
	Registers &registers() { return executor.registers(); }

	// The handler's side of the executor.
	bool filter_software_interrupt(uint32_t comment) {
		software_interrupts.push_back(comment);
		if(requests_on_software_interrupt) {
			set_requests(requests | requests_on_software_interrupt);
			requests_on_software_interrupt = 0;
		}
		return take_software_interrupts;
	}
	uint32_t interrupt_requests() const { return requests; }

	void set_requests(uint32_t value) {
		requests = value;
		executor.update_interrupts();
	}

	// Places words at an address and starts there, as after a reset with them at address 0.
	void start(const std::vector<uint32_t> &words, uint32_t address = 0) {
		for(size_t index = 0; index < words.size(); ++index)
			memory().set_word(address + uint32_t(index * 4), words[index]);
		registers().active[15] = address;
		executor.refill_pipeline();
	}

	void step(int count = 1) {
		for(int index = 0; index < count; ++index)
			executor.execute_next();
	}

	// Loads an assembled test program at address 0 and fills the pipeline from there.
	bool load_program(const std::string &name) {
#ifdef VYBRM_ARM_PROGRAMS
		const std::vector<uint8_t> image = read_binary(std::string(VYBRM_ARM_PROGRAMS) + "/" + name + ".bin");
		if(image.empty()) return false;
		memory().load(image);
		executor.refill_pipeline();
		return true;
#else
		(void)name;
		return false;
#endif
	}
};

inline uint32_t TestMemory::device_read(uint32_t address) {
	if((address & 0xffc) == 12) {
		machine_.set_requests(machine_.requests | InterruptRequest::IRQ);
		return jump_word_;
	}
	return 0;
}

inline void TestMemory::device_write(uint32_t address, uint32_t value) {
	switch(address & 0xffc) {
	case 0:
		machine_.set_requests((machine_.requests & ~InterruptRequest::IRQ) | (value ? InterruptRequest::IRQ : 0));
		break;
	case 4:
		machine_.set_requests((machine_.requests & ~InterruptRequest::FIQ) | (value ? InterruptRequest::FIQ : 0));
		break;
	case 8:
		rights_[value & 0x3fff] = Rights(value >> 24);
		break;
	case 12:
		jump_word_ = value;
		break;
	case 16:
		refused_word_ = value == 0xffff'ffff ? value : value & 0x3ff'fffc;
		break;
	default:
		break;
	}
}

} // namespace ARMTest
