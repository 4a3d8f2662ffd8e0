#pragma once

#include "components/ADB/Bus.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// An ADB device that speaks only when spoken to. It follows the host's attention and command byte,
// answers Talk with a register's contents and takes Listen data, keeps its own register 3 (address and
// handler id), and, when it has something to say while the host talks to another device, asks for
// attention with a service request: it holds the line low for 240 us past the command's stop bit.
//
// Replies use ADB's 100 us bit cell: a 1 is the line low for 33 us then high, a 0 low for 66 us then
// high; a reply starts 150 us after the line is released, with a 1 start bit, and ends with a 0 stop
// bit. Collisions are not detected: a reply once started goes out whatever else happens on the line.
//
// A subclass implements `perform_command` for the commands addressed to it (Talk and Listen of
// registers 0 to 2, Reset, Flush and the reserved commands) and calls `post_response` to reply or
// `receive_bytes` to take Listen data, which then arrives through `did_receive_data`.
namespace Apple::ADB {

struct Command {
	enum class Type : int32_t { Reset = 0, Flush = 1, Reserved = 2, Listen = 3, Talk = 4 };
	static constexpr uint8_t AllDevices = 0xff;
	static constexpr uint8_t NoRegister = 0xff;

	Type type = Type::Reserved;
	uint8_t device = AllDevices; // 0..15
	uint8_t reg = NoRegister;    // 0..3

	// The command byte: address in the top nibble, then the command and register.
	static Command decode(uint8_t code);
};

class ReactiveDevice : public Bus::Device {
public:
	ReactiveDevice(const ReactiveDevice &) = delete;
	ReactiveDevice &operator=(const ReactiveDevice &) = delete;

	void adb_bus_did_observe_event(Bus::Event event, uint8_t value) override;
	void advance_state(double microseconds, bool line) override;

	// The device's address on the bus, as register 3 holds it now.
	uint8_t address() const { return uint8_t((register3_ >> 8) & 0x0f); }

protected:
	ReactiveDevice(Bus &bus, uint8_t adb_device_id);

	virtual void perform_command(const Command &command) = 0;
	virtual void did_receive_data(const Command &, const std::vector<uint8_t> &) {}

	void post_response(const std::vector<uint8_t> &response);
	void receive_bytes(size_t count);
	// May be called from any thread.
	void post_service_request() { service_desired_ = true; }

private:
	enum class Phase : int32_t { AwaitingAttention, AwaitingCommand, AwaitingContent, ServiceRequestPending };
	static constexpr int NotStarted = -2;
	static constexpr int StartBit = -1;

	uint16_t default_register3() const { return uint16_t(0x6001 | (default_adb_device_id_ << 8)); }

	Bus &bus_;
	const size_t device_id_;

	std::vector<uint8_t> response_;
	int bit_offset_ = 0;
	double microseconds_at_bit_ = 0.0;

	Phase phase_ = Phase::AwaitingAttention;
	std::vector<uint8_t> content_;
	size_t expected_length_ = 0;
	Command command_{};

	uint16_t register3_;
	const uint8_t default_adb_device_id_;
	std::atomic<bool> service_desired_ = false;
};

} // namespace Apple::ADB
