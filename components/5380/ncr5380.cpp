#include "components/5380/ncr5380.hpp"

using namespace NCR::NCR5380;
namespace Line = SCSI::Line;

namespace {

// Deskew plus cable skew: the least time a state must hold before the chip acts on it.
constexpr double SettleTime = 4.5e-8;
// How long the chip watches BSY once arbitration has seen it, before it stops arbitrating.
constexpr double ArbitrationTime = 4.5e-7;

// Mode register.
constexpr uint8_t ModeArbitrate = 0x01;
constexpr uint8_t ModeDMA = 0x02;
constexpr uint8_t ModeTarget = 0x40;

// Initiator command register.
constexpr uint8_t AssertDataBus = 0x01;
constexpr uint8_t AssertATN = 0x02;
constexpr uint8_t AssertSEL = 0x04;
constexpr uint8_t AssertBSY = 0x08;
constexpr uint8_t AssertACK = 0x10;
constexpr uint8_t TestMode = 0x40;
constexpr uint8_t AssertRST = 0x80;

constexpr SCSI::BusState PhaseLines = Line::Input | Line::Control | Line::Message;

} // namespace

NCR5380::NCR5380(SCSI::Bus &bus, [[maybe_unused]] int clock_rate) : bus_(bus), device_id_(bus.add_device()) {
	bus.add_observer(this);
}

SCSI::BusState NCR5380::phase_lines() const {
	return ((target_command_ & 0x01) ? Line::Input : 0) | ((target_command_ & 0x02) ? Line::Control : 0) |
	       ((target_command_ & 0x04) ? Line::Message : 0);
}

SCSI::BusState NCR5380::target_lines() const { return phase_lines() | ((target_command_ & 0x08) ? Line::Request : 0); }

void NCR5380::refresh_control_lines() {
	bus_output_ &= ~(Line::Request | Line::Message | Line::Input | Line::Acknowledge | Line::Control | Line::Attention);
	if(mode_ & ModeTarget) {
		bus_output_ |= target_lines();
		return;
	}
	if((initiator_command_ & AssertACK) || (state_ == ExecutionState::PerformingDMA && dma_acknowledge_)) {
		bus_output_ |= Line::Acknowledge;
	}
	if(initiator_command_ & AssertATN) bus_output_ |= Line::Attention;
}

void NCR5380::drive() {
	bus_output_ = (bus_output_ & ~Line::Data) | (assert_data_bus_ ? data_bus_ : 0);
	bus_.set_device_output(device_id_, test_mode_ ? 0 : bus_output_);
}

void NCR5380::acknowledge_dma() {
	dma_request_ = false;
	dma_acknowledge_ = true;
	refresh_control_lines();
}

// MARK: - Registers.

void NCR5380::write(int address, uint8_t value, bool) {
	switch(address & 7) {
	case 0: // output data
		data_bus_ = value;
		if(dma_request_ && dma_operation_ == DMAOperation::Send) acknowledge_dma();
		break;

	case 1: // initiator command
		initiator_command_ = value;
		test_mode_ = value & TestMode;
		assert_data_bus_ = value & AssertDataBus;
		bus_output_ &= Line::Data;
		if(value & AssertRST) bus_output_ |= Line::Reset;
		if(value & AssertBSY) bus_output_ |= Line::Busy;
		if(value & AssertSEL) bus_output_ |= Line::SelectTarget;
		refresh_control_lines();
		break;

	case 2: // mode
		mode_ = value;
		arbitration_in_progress_ = false;
		phase_mismatch_ = false;
		switch(value & (ModeDMA | ModeArbitrate)) {
		case ModeArbitrate:
			state_ = ExecutionState::WaitingForBusy;
			dma_operation_ = DMAOperation::Ready;
			lost_arbitration_ = false;
			arbitration_in_progress_ = true;
			break;
		case 0:
			bus_output_ &= ~Line::Busy;
			dma_request_ = false;
			state_ = ExecutionState::Idle;
			dma_operation_ = DMAOperation::Ready;
			break;
		default:
			// DMA mode; the operation already chosen stands. The chip looks at the bus straight
			// away rather than at its next change, before this write alters its own output.
			assert_data_bus_ = false;
			state_ = ExecutionState::PerformingDMA;
			bus_.update_observers();
			break;
		}
		refresh_control_lines();
		break;

	case 3: // target command
		target_command_ = value;
		refresh_control_lines();
		break;

	case 4:
		break; // select enable: selection raises no interrupt here
	case 5:
		dma_operation_ = DMAOperation::Send;
		break;
	case 6:
		dma_operation_ = DMAOperation::TargetReceive;
		break;
	case 7:
		dma_operation_ = DMAOperation::InitiatorReceive;
		break;
	}
	drive();
}

uint8_t NCR5380::read(int address, bool) {
	switch(address & 7) {
	case 0: { // current SCSI data
		const auto data = uint8_t(bus_.get_state() & Line::Data);
		if(dma_request_ && dma_operation_ == DMAOperation::InitiatorReceive) {
			acknowledge_dma();
			bus_.set_device_output(device_id_, bus_output_);
		}
		return data;
	}

	case 1: // initiator command, with the arbitration flags in place of bits 6 and 5
		return uint8_t((initiator_command_ & 0x9f) | (arbitration_in_progress_ ? 0x40 : 0) |
		               (lost_arbitration_ ? 0x20 : 0));

	case 2:
		return mode_;
	case 3:
		return target_command_;

	case 4: { // current SCSI bus status
		const auto state = bus_.get_state();
		return uint8_t(((state & Line::Reset) ? 0x80 : 0) | ((state & Line::Busy) ? 0x40 : 0) |
		               ((state & Line::Request) ? 0x20 : 0) | ((state & Line::Message) ? 0x10 : 0) |
		               ((state & Line::Control) ? 0x08 : 0) | ((state & Line::Input) ? 0x04 : 0) |
		               ((state & Line::SelectTarget) ? 0x02 : 0) | ((state & Line::Parity) ? 0x01 : 0));
	}

	case 5: { // bus and status
		const auto state = bus_.get_state();
		return uint8_t(((dma_request_ && state_ == ExecutionState::PerformingDMA) ? 0x40 : 0) | (irq_ ? 0x10 : 0) |
		               ((state & PhaseLines) == phase_lines() ? 0x08 : 0) | ((state & Line::Attention) ? 0x02 : 0) |
		               ((state & Line::Acknowledge) ? 0x01 : 0));
	}

	case 6:
		return 0xff; // input data: not latched by this model

	default: // reset parity and interrupt
		irq_ = false;
		return 0xff;
	}
}

uint8_t NCR5380::dma_read() {
	const auto data = uint8_t(bus_.get_state() & Line::Data);
	acknowledge_dma();
	bus_.set_device_output(device_id_, bus_output_);
	return data;
}

void NCR5380::dma_write(uint8_t value) {
	data_bus_ = value;
	acknowledge_dma();
	drive();
}

// MARK: - The bus.

void NCR5380::scsi_bus_did_change(SCSI::Bus *, SCSI::BusState new_state, double time_since_change) {
	// A target asking for a byte in a phase other than the one software expects.
	if((new_state & Line::Request) && (mode_ & (ModeDMA | ModeTarget)) == ModeDMA &&
	   (bus_.get_state() & PhaseLines) != phase_lines()) {
		irq_ = true;
		phase_mismatch_ = true;
	}

	switch(state_) {
	case ExecutionState::Idle:
		break;

	case ExecutionState::PerformingDMA:
		if(time_since_change < SettleTime) break;
		switch(new_state & (Line::Request | Line::Acknowledge)) {
		case Line::Request:
			dma_request_ = !(phase_mismatch_ && dma_operation_ == DMAOperation::InitiatorReceive);
			break;
		case Line::Acknowledge:
			// The target has taken, or withdrawn, the byte.
			dma_request_ = false;
			dma_acknowledge_ = false;
			refresh_control_lines();
			bus_.set_device_output(device_id_, bus_output_);
			break;
		case 0:
			dma_request_ = false;
			break;
		default:
			break;
		}
		break;

	case ExecutionState::WaitingForBusy:
		if(!(new_state & Line::Busy) || time_since_change < SettleTime) break;
		state_ = ExecutionState::WatchingBusy;
		[[fallthrough]];

	case ExecutionState::WatchingBusy:
		if(!(new_state & Line::Busy)) {
			lost_arbitration_ = true;
			state_ = ExecutionState::Idle;
			dma_operation_ = DMAOperation::Ready;
		}

		if(time_since_change >= ArbitrationTime) {
			if(new_state & Line::SelectTarget) {
				lost_arbitration_ = true;
			} else {
				bus_output_ &= ~Line::Busy;
			}
			state_ = ExecutionState::Idle;
			dma_operation_ = DMAOperation::Ready;
		}
		break;
	}
}
