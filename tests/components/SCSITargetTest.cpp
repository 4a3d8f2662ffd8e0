#include "components/SCSI/DirectAccessDevice.hpp"
#include "components/SCSI/Target.hpp"

#include "SCSIImages.hpp"
#include "SCSIInitiator.hpp"
#include "utility/Log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Phase = SCSIInitiator::Phase;
using Transcript = SCSIInitiator::Transcript;

constexpr int DeviceID = 6;
constexpr int Good = 0x00, TaskAborted = 0x40;

std::vector<uint8_t> be32_pair(uint32_t first, uint32_t second) {
	return {uint8_t(first >> 24),  uint8_t(first >> 16),  uint8_t(first >> 8),  uint8_t(first),
	        uint8_t(second >> 24), uint8_t(second >> 16), uint8_t(second >> 8), uint8_t(second)};
}

// A bus at the Electron's rate with a disk target and an initiator that drives the lines itself.
struct TargetRig {
	SCSI::Bus bus{4'000'000};
	SCSI::Target::Target<SCSI::DirectAccessDevice> target{bus, DeviceID};
	SCSIInitiator initiator{bus};

	Transcript run(const std::vector<uint8_t> &command, const std::vector<uint8_t> &data_out = {}) {
		return initiator.transact(DeviceID, command, data_out);
	}
};

std::vector<uint8_t> slice(const std::vector<uint8_t> &bytes, long offset, size_t length) {
	return {bytes.begin() + offset, bytes.begin() + offset + long(length)};
}

} // namespace

// Every block of an image of each format, read through the bus with READ (6) and (10); writes land in
// the file where the format puts them and nowhere else; requests beyond the last block are refused.
TEST(SCSITarget, ImagesOfEachFormatReadWrittenAndBounded) {
	for(const auto &image : scsi_images()) {
		SCOPED_TRACE(image.name);
		TemporaryDirectory folder;
		const auto file = folder.write(image.file_name, image.contents);
		const auto device = image.open(file.string());
		ASSERT_EQ(device->get_number_of_blocks(), image.blocks);

		TargetRig rig;
		rig.target.set_storage(device);
		const auto bs = image.block_size;
		const auto last = uint32_t(image.blocks - 1);

		expect_completed(rig.run(cdb6(0x00, 0, 0)), NoData, Good);

		auto capacity = rig.run(cdb10(0x25, 0, 0));
		expect_completed(capacity, DataIn, Good);
		EXPECT_EQ(capacity.data_in, be32_pair(last, uint32_t(bs)));

		for(uint32_t block = 0; block <= last; block++) {
			const auto read = rig.run(block & 1 ? cdb10(0x28, block, 1) : cdb6(0x08, block, 1));
			expect_completed(read, DataIn, Good);
			const long offset = image.offset_of(block);
			const auto expected = offset < 0 ? device->get_block(block) : slice(image.contents, offset, bs);
			ASSERT_EQ(read.data_in, expected) << "block " << block;
		}

		// Two blocks by WRITE (10), then the last by WRITE (6); only those bytes of the file change.
		auto expected_file = image.contents;
		const auto pair = patterned(2 * bs, 0x33), single = patterned(bs, 0xcc);
		const auto written = rig.run(cdb10(0x2a, last - 2, 2), pair);
		expect_completed(written, DataOut, Good);
		EXPECT_EQ(written.data_out_taken, 2 * bs);
		expect_completed(rig.run(cdb6(0x0a, last, 1), single), DataOut, Good);
		std::copy(pair.begin(), pair.end(), expected_file.begin() + image.offset_of(last - 2));
		std::copy(single.begin(), single.end(), expected_file.begin() + image.offset_of(last));
		EXPECT_EQ(TemporaryDirectory::read(file), expected_file);

		auto read_back = rig.run(cdb10(0x28, last - 2, 3));
		expect_completed(read_back, DataIn, Good);
		EXPECT_EQ(read_back.data_in, slice(expected_file, image.offset_of(last - 2), 3 * bs));

		// Beyond the end: refused before any data phase, and the file is untouched.
		const std::vector<std::vector<uint8_t>> out_of_range = {
		    cdb10(0x28, last + 1, 1),    cdb6(0x08, last, 2),      cdb10(0x28, 0xffff'ffff, 0xffff),
		    cdb6(0x08, 0xff'ffff, 0),    cdb10(0x2a, last + 1, 1), cdb6(0x0a, last - 1, 3),
		    cdb10(0x2a, 0xffff'ffff, 2),
		};
		for(const auto &command : out_of_range) {
			const auto refused = rig.run(command, patterned(3 * bs));
			expect_completed(refused, NoData, TaskAborted);
			EXPECT_TRUE(refused.data_in.empty());
			EXPECT_EQ(refused.data_out_taken, 0u);
		}
		EXPECT_EQ(TemporaryDirectory::read(file), expected_file);
	}
}

// Transfer lengths at their extremes: 0 in a 6-byte block means 256 blocks, in a 10-byte one none.
TEST(SCSITarget, TransferLengthsAtTheirLimits) {
	TemporaryDirectory folder;
	auto contents = patterned(300 * 256);
	std::memcpy(&contents[513], "Hugo", 4);
	const auto file = folder.write("large.dat", contents);

	TargetRig rig;
	rig.target.set_storage(std::make_shared<Storage::MassStorage::DAT>(file.string()));

	const auto all = rig.run(cdb6(0x08, 10, 0));
	expect_completed(all, DataIn, Good);
	EXPECT_EQ(all.data_in, slice(contents, 10 * 256, 256 * 256));

	expect_completed(rig.run(cdb10(0x28, 5, 0)), NoData, Good);

	// Bytes 2..5 as the address, 7..8 as the count.
	const auto two = rig.run(cdb10(0x28, 256, 2));
	expect_completed(two, DataIn, Good);
	EXPECT_EQ(two.data_in, slice(contents, 256 * 256, 512));

	// The last whole run that fits, and one block more.
	expect_completed(rig.run(cdb6(0x08, 44, 0)), DataIn, Good);
	expect_completed(rig.run(cdb6(0x08, 45, 0)), NoData, TaskAborted);
}

TEST(SCSITarget, CommandsThatNeedNoMedium) {
	TargetRig rig;

	expect_completed(rig.run(cdb6(0x00, 0, 0)), NoData, Good);

	std::vector<uint8_t> inquiry = {0x00, 0x00, 0x00, 0x02, 0x20, 0x00, 0x00, 0x10};
	inquiry.resize(36, ' ');
	const auto full = rig.run({0x12, 0, 0, 0, 0, 0});
	expect_completed(full, DataIn, Good);
	EXPECT_EQ(full.data_in, inquiry);
	EXPECT_EQ(rig.run({0x12, 0, 0, 0, 5, 0}).data_in, slice(inquiry, 0, 5));
	EXPECT_EQ(rig.run({0x12, 0, 0, 0, 200, 0}).data_in, inquiry);

	// The vendor page that Apple's drivers look for.
	std::vector<uint8_t> apple = {0x30, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	const std::string identity = "APPLE COMPUTER, INC";
	apple.insert(apple.end(), identity.begin(), identity.end());
	apple.push_back(0);
	const auto page = rig.run({0x1a, 0, 0x30, 0, 0xff, 0});
	expect_completed(page, DataIn, Good);
	EXPECT_EQ(page.data_in, apple);
	auto cut = slice(apple, 0, 20);
	cut[1] = 20;
	EXPECT_EQ(rig.run({0x1a, 0, 0xf0, 0, 20, 0}).data_in, cut) << "the page control bits are ignored";

	// Any other page: its code, the allocation length and zeros, and one line in the log.
	std::vector<std::string> lines;
	Log::set_sink([&](Log::Priority, std::string_view line) { lines.emplace_back(line); });
	const auto other = rig.run({0x1a, 0, 0x3f, 0, 4, 0});
	Log::set_sink({});
	expect_completed(other, DataIn, Good);
	EXPECT_EQ(other.data_in, (std::vector<uint8_t>{0x3f, 0x04, 0x00, 0x00}));
	EXPECT_EQ(lines, (std::vector<std::string>{"Unknown mode sense page code 3f"}));
	EXPECT_EQ(rig.run({0x1a, 0, 0x01, 0, 1, 0}).data_in, (std::vector<uint8_t>{0x01}));

	// MODE SELECT takes its parameter list.
	const auto select6 = rig.run({0x15, 0, 0, 0, 4, 0}, {1, 2, 3, 4});
	expect_completed(select6, DataOut, Good);
	EXPECT_EQ(select6.data_out_taken, 4u);

	// SYNCHRONIZE CACHE has nothing to flush and takes no data, whatever its length field says: a driver
	// that sends one after its writes gets its status at once, rather than a wait for data it never sends.
	const auto synchronise = rig.run(cdb10(0x35, 0, 3), {1, 2, 3});
	expect_completed(synchronise, NoData, Good);
	EXPECT_EQ(synchronise.data_out_taken, 0u);

	// READ BUFFER: zeros, as many as allowed for, up to the device's buffer; an allocation of 16 MB gets
	// the buffer and no more.
	const auto buffer = rig.run({0x3c, 0, 0, 0, 0, 0, 0, 0, 5, 0});
	expect_completed(buffer, DataIn, Good);
	EXPECT_EQ(buffer.data_in, std::vector<uint8_t>(5));
	expect_completed(rig.run({0x3c, 0, 0, 0, 0, 0, 0, 0, 0, 0}), NoData, Good);
	constexpr size_t BufferSize = SCSI::Target::Executor::BufferSize;
	for(const uint32_t allocation : {uint32_t(BufferSize), uint32_t(BufferSize + 1), 0xff'ffffu}) {
		const auto whole =
		    rig.run({0x3c, 0, 0, 0, 0, 0, uint8_t(allocation >> 16), uint8_t(allocation >> 8), uint8_t(allocation), 0});
		expect_completed(whole, DataIn, Good);
		EXPECT_EQ(whole.data_in.size(), BufferSize) << allocation;
	}

	// Without a medium, everything that would touch one is refused.
	for(const auto &command : {cdb6(0x04, 0, 0), cdb6(0x08, 0, 1), cdb6(0x0a, 0, 1), cdb10(0x25, 0, 0),
	                           cdb10(0x28, 0, 1), cdb10(0x2a, 0, 1)}) {
		expect_completed(rig.run(command, std::vector<uint8_t>(512)), NoData, TaskAborted);
	}
}

// Commands outside the set, whole blocks of every length, and operation codes of groups that have no
// block length: all end with TASK ABORTED and a free bus, and the next command is served as usual.
TEST(SCSITarget, RefusedCommandsEndWithAStatus) {
	struct Case {
		std::vector<uint8_t> command;
		size_t bytes_taken;
	};
	const Case cases[] = {
	    {cdb6(0x03, 0, 18), 6},                        // REQUEST SENSE: no sense data here
	    {cdb10(0x2f, 0, 1), 10},                       // VERIFY
	    {{0xa8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 12}, // READ (12): group 5, but nothing in it is served
	    {{0x40, 0, 0, 0, 0, 0}, 1},
	    {{0x5a, 0, 0x30}, 1}, // groups 2 to 4, 6 and 7: refused at once
	    {{0x7f}, 1},
	    {{0x88}, 1},
	    {{0xc0}, 1},
	    {{0xff}, 1},
	};

	TemporaryDirectory folder;
	const auto image = scsi_images()[1];
	TargetRig rig;
	rig.target.set_storage(image.open(folder.write(image.file_name, image.contents).string()));
	for(const auto &test : cases) {
		const auto refused = rig.run(test.command);
		expect_completed(refused, NoData, TaskAborted);
		EXPECT_EQ(refused.command_bytes_taken, test.bytes_taken) << int(test.command[0]);

		const auto next = rig.run(cdb6(0x08, 0, 1));
		expect_completed(next, DataIn, Good);
		EXPECT_EQ(next.data_in, slice(image.contents, 0, 512));
	}
}

TEST(SCSITarget, Selection) {
	TargetRig rig;

	// ATN is not answered with a message-out phase: the command phase follows at once.
	rig.initiator.selection_extras = SCSI::Line::Attention;
	expect_completed(rig.run(cdb6(0x00, 0, 0)), NoData, Good);

	// Another target's id, or I/O as in a reselection, goes unanswered.
	rig.initiator.selection_extras = 0;
	EXPECT_FALSE(rig.initiator.transact(3, cdb6(0x00, 0, 0)).selected);
	rig.initiator.selection_extras = SCSI::Line::Input;
	EXPECT_FALSE(rig.run(cdb6(0x00, 0, 0)).selected);
	rig.initiator.set(0);

	// While the initiator still holds SEL after BSY, the target asks for nothing.
	rig.initiator.set(SCSI::Line::SelectTarget | (1 << DeviceID));
	ASSERT_TRUE(rig.initiator.wait([](SCSI::BusState state) { return state & SCSI::Line::Busy; }));
	rig.initiator.wait([](SCSI::BusState) { return false; }, 500);
	EXPECT_EQ(rig.target.output(), SCSI::Line::Busy);
	rig.initiator.set(0);
	EXPECT_TRUE(rig.initiator.wait([](SCSI::BusState state) { return state & SCSI::Line::Request; }));
	EXPECT_EQ(rig.target.phase(), SCSI::Target::Phase::Command);
	EXPECT_EQ(rig.target.output(), SCSI::Line::Busy | SCSI::Line::Control | SCSI::Line::Request);
}

// RST in the middle of a transfer: the target lets go of every line and answers the next selection.
TEST(SCSITarget, ResetReleasesTheBus) {
	TemporaryDirectory folder;
	const auto image = scsi_images()[0];
	TargetRig rig;
	rig.target.set_storage(image.open(folder.write(image.file_name, image.contents).string()));

	const auto partial = rig.initiator.transact(DeviceID, cdb6(0x08, 0, 4), {}, 0,
	                                            [](const Transcript &so_far) { return so_far.data_in.size() == 100; });
	ASSERT_EQ(partial.data_in.size(), 100u);
	EXPECT_EQ(rig.target.phase(), SCSI::Target::Phase::SendingData);

	rig.initiator.set(SCSI::Line::Reset);
	ASSERT_TRUE(rig.initiator.wait([](SCSI::BusState state) { return state == SCSI::Line::Reset; }));
	EXPECT_EQ(rig.target.phase(), SCSI::Target::Phase::AwaitingSelection);
	rig.initiator.set(0);

	const auto next = rig.run(cdb6(0x08, 1, 1));
	expect_completed(next, DataIn, Good);
	EXPECT_EQ(next.data_in, slice(image.contents, 256, 256));
}

namespace {

// A device that records when each block is written, and answers reads short.
struct RecordingDevice : public Storage::MassStorage::MassStorageDevice {
	size_t get_block_size() const override { return 512; }
	size_t get_number_of_blocks() const override { return 1000; }
	std::vector<uint8_t> get_block(size_t address) override { return std::vector<uint8_t>(10, uint8_t(address)); }
	void set_block(size_t address, const std::vector<uint8_t> &block) override {
		writes.push_back({address, block.size(), target->phase()});
	}

	struct Write {
		size_t address, length;
		SCSI::Target::Phase phase;
		bool operator==(const Write &) const = default;
	};
	std::vector<Write> writes;
	SCSI::Target::Target<SCSI::DirectAccessDevice> *target = nullptr;
};

} // namespace

TEST(SCSITarget, WritesReachTheDeviceBeforeTheStatus) {
	TargetRig rig;
	auto device = std::make_shared<RecordingDevice>();
	device->target = &rig.target;
	rig.target.set_storage(device);

	expect_completed(rig.run(cdb10(0x2a, 10, 2), patterned(1024)), DataOut, Good);
	using W = RecordingDevice::Write;
	EXPECT_EQ(device->writes, (std::vector<W>{{10, 512, SCSI::Target::Phase::ReceivingData},
	                                          {11, 512, SCSI::Target::Phase::ReceivingData}}));

	// A device that answers short still fills its block's place in the transfer, with zeros.
	const auto read = rig.run(cdb6(0x08, 7, 2));
	expect_completed(read, DataIn, Good);
	ASSERT_EQ(read.data_in.size(), 1024u);
	EXPECT_EQ(read.data_in[9], 7);
	EXPECT_EQ(read.data_in[10], 0);
	EXPECT_EQ(read.data_in[512 + 9], 8);

	// READ CAPACITY of a 1000-block device.
	EXPECT_EQ(rig.run(cdb10(0x25, 0, 0)).data_in, be32_pair(999, 512));

	// FORMAT UNIT touches nothing.
	expect_completed(rig.run(cdb6(0x04, 0, 0)), NoData, Good);
	EXPECT_EQ(device->writes.size(), 2u);
}
