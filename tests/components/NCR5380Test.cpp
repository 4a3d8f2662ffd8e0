#include "components/5380/ncr5380.hpp"
#include "components/SCSI/DirectAccessDevice.hpp"
#include "components/SCSI/Target.hpp"

#include "SCSIImages.hpp"
#include "SCSIInitiator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using NCR::NCR5380::NCR5380;

// Registers.
constexpr int CurrentData = 0, OutputData = 0, InitiatorCommand = 1, Mode = 2, TargetCommand = 3, BusStatus = 4,
              StartDMASend = 5, BusAndStatus = 5, InputData = 6, StartDMAInitiatorReceive = 7, ResetInterrupt = 7;

// Initiator command bits.
constexpr uint8_t AssertDataBus = 0x01, AssertBSY = 0x08, AssertSEL = 0x04, AssertACK = 0x10;
// Bus status bits.
constexpr uint8_t StatusBSY = 0x40, StatusREQ = 0x20;
// Bus and status bits.
constexpr uint8_t DMARequest = 0x40, InterruptRequest = 0x10, PhaseMatch = 0x08, StatusACK = 0x01;

constexpr int TargetID = 6;
constexpr uint8_t OwnID = 0x80;

// Software driving a 5380 as a machine's SCSI routines do: arbitration and selection by hand, command,
// status and message bytes by programmed I/O, and data either by programmed I/O or by pseudo-DMA.
struct Driver : public InitiatorProtocol {
	NCR5380 &chip;
	bool dma;

	Driver(SCSI::Bus &bus, NCR5380 &chip, bool dma = true) : InitiatorProtocol(bus), chip(chip), dma(dma) {}

	bool wait_chip(const std::function<bool()> &condition, int limit = 20000) {
		return wait([&](SCSI::BusState) { return condition(); }, limit);
	}
	bool wait_status(uint8_t mask, bool set) {
		return wait_chip([&] { return bool(chip.read(BusStatus) & mask) == set; });
	}

	bool select(int target) override {
		if(!wait_status(StatusBSY, false)) return false;
		chip.write(OutputData, uint8_t(OwnID | (1 << target)));
		chip.write(Mode, 0x01);
		chip.write(InitiatorCommand, AssertDataBus | AssertBSY);
		wait_chip([] { return false; }, 2);
		if(chip.read(InitiatorCommand) & 0x20) return false; // lost arbitration
		chip.write(InitiatorCommand, AssertDataBus | AssertBSY | AssertSEL);
		chip.write(Mode, 0x00);
		chip.write(InitiatorCommand, AssertDataBus | AssertSEL);
		const bool taken = wait_status(StatusBSY, true);
		chip.write(InitiatorCommand, 0);
		return taken;
	}

	// The target command register takes the phase, so that the chip can tell whether the bus matches.
	bool enter_phase(Phase) override {
		const uint8_t status = chip.read(BusStatus);
		chip.write(TargetCommand, uint8_t((status >> 2) & 7));
		return chip.read(BusAndStatus) & PhaseMatch;
	}

	bool send(uint8_t byte) override {
		chip.write(OutputData, byte);
		chip.write(InitiatorCommand, AssertDataBus);
		chip.write(InitiatorCommand, AssertDataBus | AssertACK);
		if(!wait_status(StatusREQ, false)) return false;
		chip.write(InitiatorCommand, 0);
		return true;
	}

	bool receive(uint8_t &byte) override {
		byte = chip.read(CurrentData);
		chip.write(InitiatorCommand, AssertACK);
		if(!wait_status(StatusREQ, false)) return false;
		chip.write(InitiatorCommand, 0);
		return true;
	}

	// The pseudo-DMA loops: each byte as the chip asks for it, alternating the two ways a machine reaches
	// the data, then a wait for the last handshake to finish.
	bool receive_data(std::vector<uint8_t> &into, size_t length) override {
		if(!dma) return InitiatorProtocol::receive_data(into, length);
		chip.write(Mode, 0x02);
		chip.write(StartDMAInitiatorReceive, 0);
		for(size_t c = 0; c < length; c++) {
			if(!wait_chip([&] { return chip.dma_request(); })) return false;
			into.push_back((c & 1) ? chip.read(CurrentData) : chip.dma_read());
		}
		const bool done = wait_chip([&] { return !(chip.read(BusAndStatus) & StatusACK); });
		chip.write(Mode, 0x00);
		return done;
	}

	size_t send_data(const std::vector<uint8_t> &bytes, size_t offset, size_t length) override {
		if(!dma) return InitiatorProtocol::send_data(bytes, offset, length);
		chip.write(Mode, 0x02);
		chip.write(InitiatorCommand, AssertDataBus);
		chip.write(StartDMASend, 0);
		for(size_t c = 0; c < length; c++) {
			if(!wait_chip([&] { return chip.dma_request(); })) return 0;
			const uint8_t byte = c < bytes.size() ? bytes[c] : 0;
			if(c & 1) {
				chip.write(OutputData, byte);
			} else {
				chip.dma_write(byte);
			}
		}
		const bool done = wait_chip([&] { return !(chip.read(BusAndStatus) & StatusACK); });
		chip.write(Mode, 0x00);
		chip.write(InitiatorCommand, 0);
		return done ? length : 0;
	}
};

} // namespace

// The disk commands through the chip's registers, at the Macintosh's and the Apple II card's bus rates,
// with the data phases moved by pseudo-DMA and by programmed I/O, over an image of each format.
TEST(NCR5380, DrivesADiskThroughItsRegisters) {
	for(const int rate : {15'667'200, 1'022'727}) {
		for(const bool dma : {true, false}) {
			for(const auto &image : scsi_images()) {
				SCOPED_TRACE(std::string(image.name) + (dma ? " by DMA at " : " by PIO at ") + std::to_string(rate));
				TemporaryDirectory folder;
				const auto file = folder.write(image.file_name, image.contents);

				SCSI::Bus bus(rate);
				NCR5380 chip(bus, rate);
				SCSI::Target::Target<SCSI::DirectAccessDevice> target(bus, TargetID);
				const auto device = image.open(file.string());
				target.set_storage(device);
				Driver driver(bus, chip, dma);
				EXPECT_EQ(chip.scsi_id(), 0u);

				const size_t bs = image.block_size;
				const auto last = uint32_t(image.blocks - 1);

				expect_completed(driver.transact(TargetID, cdb6(0x00, 0, 0)), NoData, 0x00);

				const auto inquiry = driver.transact(TargetID, cdb6(0x12, 0, 36), {}, 36);
				expect_completed(inquiry, DataIn, 0x00);
				ASSERT_EQ(inquiry.data_in.size(), 36u);
				EXPECT_EQ(inquiry.data_in[3], 0x02);

				const auto capacity = driver.transact(TargetID, cdb10(0x25, 0, 0), {}, 8);
				expect_completed(capacity, DataIn, 0x00);
				EXPECT_EQ(capacity.data_in,
				          (std::vector<uint8_t>{uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8),
				                                uint8_t(last), 0, 0, uint8_t(bs >> 8), uint8_t(bs)}));

				for(uint32_t block = 0; block <= last; block++) {
					const auto read =
					    driver.transact(TargetID, block & 1 ? cdb10(0x28, block, 1) : cdb6(0x08, block, 1), {}, bs);
					expect_completed(read, DataIn, 0x00);
					ASSERT_EQ(read.data_in, device->get_block(block)) << "block " << block;
				}

				auto expected_file = image.contents;
				const auto pair = patterned(2 * bs, 0x71), single = patterned(bs, 0x17);
				expect_completed(driver.transact(TargetID, cdb10(0x2a, last - 2, 2), pair, 2 * bs), DataOut, 0x00);
				expect_completed(driver.transact(TargetID, cdb6(0x0a, last, 1), single, bs), DataOut, 0x00);
				std::copy(pair.begin(), pair.end(), expected_file.begin() + image.offset_of(last - 2));
				std::copy(single.begin(), single.end(), expected_file.begin() + image.offset_of(last));
				EXPECT_EQ(TemporaryDirectory::read(file), expected_file);

				// Outside the table, a group with no block length, and beyond the last block.
				for(const auto &command :
				    {cdb6(0x03, 0, 18), std::vector<uint8_t>{0xe0}, cdb10(0x28, last + 1, 1), cdb6(0x0a, last, 2)}) {
					expect_completed(driver.transact(TargetID, command, {}, bs), NoData, 0x40);
				}
				EXPECT_EQ(TemporaryDirectory::read(file), expected_file);
			}
		}
	}
}

TEST(NCR5380, RegistersBeforeAndAfterWrites) {
	SCSI::Bus bus(15'667'200);
	NCR5380 chip(bus, 15'667'200);

	EXPECT_EQ(chip.read(InitiatorCommand), 0x9f);
	EXPECT_EQ(chip.read(Mode), 0xff);
	EXPECT_EQ(chip.read(TargetCommand), 0xff);
	EXPECT_EQ(chip.read(InputData), 0xff);
	EXPECT_EQ(chip.read(BusAndStatus) & 0xa4, 0);

	// Still in target mode, as at power-on: RST comes with the target lines of the target command.
	chip.write(InitiatorCommand, 0x80);
	using namespace SCSI::Line;
	EXPECT_EQ(bus.get_state(), Reset | Input | Control | Message | Request);

	// As an initiator: RST alone, then nothing.
	chip.write(Mode, 0x00);
	chip.write(InitiatorCommand, 0x80);
	EXPECT_EQ(bus.get_state(), Reset);
	chip.write(InitiatorCommand, 0x00);
	EXPECT_EQ(bus.get_state(), 0u);

	// Test mode drives nothing, whatever else is asked, until it is left.
	chip.write(OutputData, 0x5a);
	chip.write(InitiatorCommand, 0x40 | 0x80 | AssertBSY | AssertDataBus);
	EXPECT_EQ(bus.get_state(), 0u);
	chip.write(InitiatorCommand, AssertBSY | AssertDataBus | 0x02);
	EXPECT_EQ(bus.get_state(), Busy | Attention | 0x5a);

	// Entering DMA mode stops the data register driving the bus.
	chip.write(Mode, 0x02);
	EXPECT_EQ(bus.get_state(), Busy | Attention);
	chip.write(Mode, 0x00);
	EXPECT_EQ(bus.get_state(), Attention) << "leaving every mode lets go of BSY";

	// Arbitration shows as in progress at once.
	chip.write(Mode, 0x01);
	EXPECT_EQ(chip.read(InitiatorCommand) & 0x60, 0x40);
	EXPECT_EQ(chip.read(Mode), 0x01);
}

// The arbitration watch: BSY held for the settle time starts it, and after 450 ns the chip either lets
// go of BSY or, if another device has selected meanwhile, reports arbitration lost; BSY disappearing
// while watched is lost arbitration too.
TEST(NCR5380, ArbitrationWatch) {
	struct Case {
		bool other_selects;
		bool busy_vanishes;
		bool lost;
	};
	for(const auto &test : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
		SCSI::Bus bus(15'667'200);
		NCR5380 chip(bus, 15'667'200);
		const size_t other = bus.add_device();
		chip.write(Mode, 0x01);
		chip.write(InitiatorCommand, AssertBSY);
		bus.run_for(2); // 128 ns: now watching BSY

		if(test.other_selects) bus.set_device_output(other, SCSI::Line::SelectTarget);
		if(test.busy_vanishes) chip.write(InitiatorCommand, 0);
		bus.run_for(400);

		EXPECT_EQ(bool(chip.read(InitiatorCommand) & 0x20), test.lost);
		// Having won, the chip lets go of BSY at its next output; having lost to a selection, it leaves
		// BSY for software to release.
		chip.write(TargetCommand, 0);
		EXPECT_EQ(bool(bus.get_state() & SCSI::Line::Busy), test.other_selects);
	}
}

// A target that moves on to its status phase while the chip is still receiving by DMA: the mismatch
// raises the interrupt and holds back further DMA requests until the mode is written again.
TEST(NCR5380, PhaseMismatchDuringDMA) {
	SCSI::Bus bus(15'667'200);
	NCR5380 chip(bus, 15'667'200);
	SCSI::Target::Target<SCSI::DirectAccessDevice> target(bus, TargetID);
	Driver driver(bus, chip);

	// An inquiry cut to 5 bytes, read by a driver that expects 5 and then stays in DMA mode.
	ASSERT_TRUE(driver.select(TargetID));
	for(const uint8_t byte : cdb6(0x12, 0, 5)) {
		ASSERT_TRUE(driver.wait_status(StatusREQ, true));
		ASSERT_TRUE(driver.send(byte));
	}
	ASSERT_TRUE(driver.wait_status(StatusREQ, true));
	chip.write(TargetCommand, 0x01);
	chip.write(Mode, 0x02);
	chip.write(StartDMAInitiatorReceive, 0);
	for(int c = 0; c < 5; c++) {
		ASSERT_TRUE(driver.wait_chip([&] { return chip.dma_request(); }));
		EXPECT_TRUE(chip.read(BusAndStatus) & DMARequest);
		chip.dma_read();
	}

	// The status byte's REQ arrives in the wrong phase.
	ASSERT_TRUE(driver.wait_chip([&] { return bool(chip.read(BusAndStatus) & InterruptRequest); }));
	EXPECT_FALSE(chip.read(BusAndStatus) & PhaseMatch);
	driver.wait_chip([] { return false; }, 1000);
	EXPECT_FALSE(chip.dma_request());
	chip.read(ResetInterrupt);
	EXPECT_FALSE(chip.read(BusAndStatus) & InterruptRequest);
	driver.wait_chip([] { return false; }, 1000);
	EXPECT_FALSE(chip.dma_request()) << "clearing the interrupt does not lift the block";

	// Software notices, leaves DMA mode and reads status and message by hand.
	chip.write(Mode, 0x00);
	chip.write(TargetCommand, 0x03);
	uint8_t status = 0xff, message = 0xff;
	ASSERT_TRUE(driver.receive(status));
	chip.write(TargetCommand, 0x07);
	ASSERT_TRUE(driver.wait_status(StatusREQ, true));
	ASSERT_TRUE(driver.receive(message));
	EXPECT_EQ(status, 0x00);
	EXPECT_EQ(message, 0x00);
	EXPECT_TRUE(driver.wait_status(StatusBSY, false));

	// The request flag shows in register 5 only in DMA mode.
	EXPECT_FALSE(chip.read(BusAndStatus) & DMARequest);
}
