#pragma once

// The Tube ULA: the chip between the BBC Micro (the host) and a second processor (the parasite). It carries
// bytes both ways over four channels, each a FIFO towards the parasite and one towards the host, behind a
// status register per channel on each side. The host alone writes its flag register, which enables the
// interrupts and holds the parasite in reset.
//
// The ULA has no clock: it changes only when either processor reads or writes a register, when the host
// writes its flags, and when the host's Break key changes. It reaches the outside world through its host:
//
//     void HostT::update_irq_state();      // re-evaluate the host's IRQ, of which has_host_irq() is a source
//     auto &HostT::tube_processor();       // the parasite, offering set_irq, set_nmi and set_reset (levels)
//
// Each interrupt output is the AND of its enable flag and its FIFO holding data, as the ULA's gates make it:
// clearing an enable withdraws the interrupt at once, and so does releasing Break, which empties the FIFOs.
//
// Host registers (its window repeats every eight bytes) and parasite registers, by address AND 7:
//   0  channel 1 status: bit 7 data for this side, bit 6 room in the other direction, bits 0-5 the flags;
//      a host write is a flag command (bit 7 sets, else clears, the flags in bits 0-5; bit 6 does nothing).
//   1  channel 1 data: host to parasite one byte deep (parasite IRQ, flag 1), parasite to host 24 deep.
//   2  channel 2 status (bits 0-5 read 0)     3  channel 2 data, one byte each way.
//   4  channel 3 status                        5  channel 3 data, two bytes each way (parasite NMI, flag 3).
//   6  channel 4 status                        7  channel 4 data, one byte each way: host to parasite raises the
//                                                 parasite's IRQ (flag 2), parasite to host the host's (flag 0).
// Status bit 6 means "not full", so it reads 1 on channel 3 while one byte of two is held.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Acorn::Tube {

// Bits of the ULA's status byte, each set while its FIFO holds data, and of the flags that enable them.
namespace Status {
constexpr uint8_t HostIRQ = 0x01;      // to-host 4
constexpr uint8_t ParasiteIRQ1 = 0x02; // to-parasite 1
constexpr uint8_t ParasiteIRQ4 = 0x04; // to-parasite 4
constexpr uint8_t ParasiteNMI = 0x08;  // to-parasite 3
} // namespace Status

namespace Flag {
constexpr uint8_t TwoByteChannel3 = 0x10; // Stored and read back only: channel 3 stays two bytes deep.
constexpr uint8_t ParasiteReset = 0x20;
} // namespace Flag

// One direction of one channel. The counts only grow: the FIFO holds their difference, and a count picks its
// slot modulo the capacity.
template <typename ULAT, size_t capacity> class FIFO {
public:
	FIFO(ULAT &owner, uint8_t status_bit) : owner_(owner), status_bit_(status_bit) {}

	// A byte put into a full FIFO is lost.
	void push(uint8_t value) {
		if(full()) return;
		const bool was_empty = empty();
		data_[write_count_ % capacity] = value;
		++write_count_;
		if(was_empty) owner_.update_status(status_bit_, 0xff);
	}

	// An empty FIFO answers the byte left in its read slot and stays empty.
	uint8_t pop() {
		const uint8_t value = data_[read_count_ % capacity];
		if(!empty()) ++read_count_;
		if(empty()) owner_.update_status(0, uint8_t(~status_bit_));
		return value;
	}

	void reset() {
		read_count_ = write_count_ = 0;
		owner_.update_status(0, uint8_t(~status_bit_));
	}

	uint32_t size() const { return write_count_ - read_count_; }
	bool empty() const { return write_count_ == read_count_; }
	bool full() const { return size() == capacity; }

private:
	ULAT &owner_;
	uint8_t status_bit_;
	std::array<uint8_t, capacity> data_{};
	uint32_t read_count_ = 0, write_count_ = 0;
};

template <typename HostT> class ULA {
public:
	explicit ULA(HostT &host) : host_(host) {}

	// MARK: - The host's side.

	uint8_t host_read(uint16_t address) {
		switch(address & 7) {
		default:
		case 0:
			return status_byte(to_host1_.empty(), to_parasite1_.empty()) | flags_;
		case 1:
			return to_host1_.pop();
		case 2:
			return status_byte(to_host2_.empty(), to_parasite2_.empty());
		case 3:
			return to_host2_.pop();
		case 4:
			return status_byte(to_host3_.empty(), !to_parasite3_.full());
		case 5:
			return to_host3_.pop();
		case 6:
			return status_byte(to_host4_.empty(), to_parasite4_.empty());
		case 7:
			return to_host4_.pop();
		}
	}

	void host_write(uint16_t address, uint8_t value) {
		switch(address & 7) {
		case 0:
			set_flags(value);
			break;
		case 1:
			to_parasite1_.push(value);
			break;
		case 3:
			to_parasite2_.push(value);
			break;
		case 5:
			to_parasite3_.push(value);
			break;
		case 7:
			to_parasite4_.push(value);
			break;
		default:
			break; // The status registers cannot be written.
		}
	}

	// MARK: - The parasite's side.

	uint8_t parasite_read(uint16_t address) {
		switch(address & 7) {
		default:
		case 0:
			return status_byte(to_parasite1_.empty(), !to_host1_.full()) | flags_;
		case 1:
			return to_parasite1_.pop();
		case 2:
			return status_byte(to_parasite2_.empty(), to_host2_.empty());
		case 3:
			return to_parasite2_.pop();
		case 4:
			return status_byte(to_parasite3_.empty(), !to_host3_.full());
		case 5:
			return to_parasite3_.pop();
		case 6:
			return status_byte(to_parasite4_.empty(), to_host4_.empty());
		case 7:
			return to_parasite4_.pop();
		}
	}

	void parasite_write(uint16_t address, uint8_t value) {
		switch(address & 7) {
		case 1:
			to_host1_.push(value);
			break;
		case 3:
			to_host2_.push(value);
			break;
		case 5:
			to_host3_.push(value);
			break;
		case 7:
			to_host4_.push(value);
			break;
		default:
			break; // Status registers, and the flags, which only the host writes.
		}
	}

	// MARK: - Break and the host's interrupt.

	// Holding Break holds the parasite in reset and leaves the FIFOs alone; releasing it empties all eight,
	// returns the flags to their power-on value and lets the parasite run again.
	void set_reset(bool held) {
		if(held == reset_held_) return;
		if(!held) {
			const uint8_t old_flags = flags_;
			flags_ = PowerOnFlags;
			update_interrupts(uint8_t(old_flags ^ flags_));
			to_parasite1_.reset();
			to_parasite2_.reset();
			to_parasite3_.reset();
			to_parasite4_.reset();
			to_host1_.reset();
			to_host2_.reset();
			to_host3_.reset();
			to_host4_.reset();
		}
		reset_held_ = held;
		update_parasite_reset();
	}

	bool has_host_irq() const { return (flags_ & Status::HostIRQ) && !to_host4_.empty(); }

	// Inspection, for tests and debugging.
	uint8_t flags() const { return flags_; }
	uint8_t status() const { return status_; }

private:
	template <typename, size_t> friend class FIFO;
	static constexpr uint8_t PowerOnFlags = 0x01;

	HostT &host_;
	uint8_t flags_ = PowerOnFlags;
	bool reset_held_ = false;
	uint8_t status_ = 0;

	FIFO<ULA, 1> to_parasite1_{*this, Status::ParasiteIRQ1};
	FIFO<ULA, 1> to_parasite2_{*this, 0};
	FIFO<ULA, 2> to_parasite3_{*this, Status::ParasiteNMI};
	FIFO<ULA, 1> to_parasite4_{*this, Status::ParasiteIRQ4};
	FIFO<ULA, 24> to_host1_{*this, 0};
	FIFO<ULA, 1> to_host2_{*this, 0};
	FIFO<ULA, 2> to_host3_{*this, 0};
	FIFO<ULA, 1> to_host4_{*this, Status::HostIRQ};

	static uint8_t status_byte(bool incoming_empty, bool outgoing_has_room) {
		return uint8_t((incoming_empty ? 0x00 : 0x80) | (outgoing_has_room ? 0x40 : 0x00));
	}

	// A flag write is a command: bit 7 chooses between setting and clearing the flags named in bits 0-5.
	void set_flags(uint8_t value) {
		const uint8_t bits = value & 0x3f;
		const uint8_t old_flags = flags_;
		flags_ = (value & 0x80) ? uint8_t(flags_ | bits) : uint8_t(flags_ & ~bits);
		update_interrupts(uint8_t(old_flags ^ flags_));
		if(value & Flag::ParasiteReset) update_parasite_reset();
	}

	void update_status(uint8_t set, uint8_t keep) {
		const uint8_t old_status = status_;
		status_ = uint8_t((status_ | set) & keep);
		update_interrupts(uint8_t(old_status ^ status_));
	}

	// `changed` holds the status or flag bits that changed; the outputs follow status AND flags.
	void update_interrupts(uint8_t changed) {
		const uint8_t active = status_ & flags_;
		if(changed & Status::HostIRQ) host_.update_irq_state();
		if(changed & (Status::ParasiteIRQ1 | Status::ParasiteIRQ4)) {
			host_.tube_processor().set_irq(active & (Status::ParasiteIRQ1 | Status::ParasiteIRQ4));
		}
		if(changed & Status::ParasiteNMI) host_.tube_processor().set_nmi(active & Status::ParasiteNMI);
	}

	void update_parasite_reset() { host_.tube_processor().set_reset((flags_ & Flag::ParasiteReset) || reset_held_); }
};

} // namespace Acorn::Tube
