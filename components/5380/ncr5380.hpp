#pragma once

#include "components/SCSI/Bus.hpp"

#include <cstddef>
#include <cstdint>

// The NCR 5380 SCSI bus controller as a processor sees it: eight read and eight write registers through
// which software drives the SCSI lines directly, in the initiator or the target role, arbitrating and
// selecting by itself; plus the chip's DMA handshake, used as pseudo-DMA: the processor moves each byte
// while the controller asserts and releases ACK.
//
// Registers follow the data sheet's layout and bit positions. Not modelled: parity (neither generated
// nor checked), the select-enable register, the end-of-DMA signal, the interrupt enables of the mode
// register, and the bus's RST line as an input. Register 6 (input data) always reads 0xFF.
//
// Contract: one device and one observer on its bus. All calls come from the owning machine's thread;
// a mode-register write that enters DMA mode makes the bus tell every observer of its state at once.
namespace NCR::NCR5380 {

class NCR5380 final : public SCSI::Bus::Observer {
public:
	// `clock_rate` is the bus's clock rate; every delay the chip waits for is measured by the bus in seconds.
	NCR5380(SCSI::Bus &bus, int clock_rate);

	// Register access by address & 7. The DMA-acknowledge flag is accepted for the machines' address
	// decoding and ignored.
	void write(int address, uint8_t value, bool dma_acknowledge = false);
	uint8_t read(int address, bool dma_acknowledge = false);

	// One pseudo-DMA byte to or from the bus, with the ACK handshake.
	void dma_write(uint8_t value);
	uint8_t dma_read();
	bool dma_request() const { return dma_request_; }

	// This controller's device number on the bus.
	size_t scsi_id() const { return device_id_; }

	void scsi_bus_did_change(SCSI::Bus *bus, SCSI::BusState new_state, double time_since_change) override;

private:
	enum class ExecutionState : int32_t {
		Idle = 0,
		WaitingForBusy = 1,
		WatchingBusy = 2,
		PerformingDMA = 3,
	};
	enum class DMAOperation : int32_t {
		Ready = 0,
		Send = 1,
		TargetReceive = 2,
		InitiatorReceive = 3,
	};

	// I/O, C/D, MSG and, for the target lines, REQ, as the target command register's bits 0..3 give them.
	SCSI::BusState target_lines() const;
	SCSI::BusState phase_lines() const;

	// Rebuilds the handshake and phase lines of `bus_output_` from the mode, commands and DMA state.
	void refresh_control_lines();
	// Puts `bus_output_` with the data register (when asserted) on the bus; nothing in test mode.
	void drive();
	// Starts the ACK of a pseudo-DMA byte.
	void acknowledge_dma();

	SCSI::Bus &bus_;
	const size_t device_id_;
	SCSI::BusState bus_output_ = 0;

	// Registers as written.
	uint8_t mode_ = 0xff;
	uint8_t initiator_command_ = 0xff;
	uint8_t data_bus_ = 0xff;
	uint8_t target_command_ = 0xff;
	bool test_mode_ = false;
	bool assert_data_bus_ = false;

	// DMA and interrupt.
	bool dma_request_ = false;
	bool dma_acknowledge_ = false;
	bool irq_ = false;
	bool phase_mismatch_ = false;

	ExecutionState state_ = ExecutionState::Idle;
	DMAOperation dma_operation_ = DMAOperation::Ready;
	bool lost_arbitration_ = false;
	bool arbitration_in_progress_ = false;
};

} // namespace NCR::NCR5380
