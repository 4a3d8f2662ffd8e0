// The FILE device's handler against a temporary folder, with the caller's memory a flat 64 KB.

#include "machines/enterprise/HostFSHandler.hpp"

#include "storage/FileBundle/LocalFSFileBundle.hpp"
#include "storage/FileBundle/ReadOnlyFileBundle.hpp"
#include "tests/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Enterprise::HostFSHandler;
using Storage::FileBundle::LocalFSFileBundle;

struct Memory : HostFSHandler::MemoryAccessor {
	std::array<uint8_t, 0x10000> bytes{};
	uint8_t hostfs_read(uint16_t address) override { return bytes[address]; }
	uint8_t hostfs_user_read(uint16_t address) override { return bytes[address]; }
	void hostfs_user_write(uint16_t address, uint8_t value) override { bytes[address] = value; }

	// A length-prefixed name at 0x1000, as EXOS passes it.
	uint16_t name(const std::string &text) {
		bytes[0x1000] = uint8_t(text.size());
		std::copy(text.begin(), text.end(), bytes.begin() + 0x1001);
		return 0x1000;
	}
	std::string string(uint16_t address, size_t length) const {
		return std::string(reinterpret_cast<const char *>(&bytes[address]), length);
	}
};

enum Function : uint8_t {
	Open = 1,
	Create = 2,
	Close = 3,
	Destroy = 4,
	ReadChar = 5,
	ReadBlock = 6,
	WriteChar = 7,
	WriteBlock = 8,
	ReadStatus = 9,
	SetStatus = 10,
	Special = 11,
	Initialise = 12,
};

struct Device {
	TemporaryDirectory folder;
	Memory memory;
	HostFSHandler handler{memory};

	explicit Device(const std::string &mounted_on = {}) {
		folder.write_text("DATA", "ABC");
		if(!mounted_on.empty()) folder.write_text(mounted_on, "PROGRAM");
		handler.set_file_bundle(
		    std::make_shared<LocalFSFileBundle>(mounted_on.empty() ? folder.root() : folder / mounted_on));
	}

	// Calls a function; answers A, leaving BC and DE in the members.
	uint16_t bc = 0, de = 0;
	uint8_t call(Function function, uint8_t channel, uint16_t bc_in = 0, uint16_t de_in = 0) {
		uint8_t a = channel;
		bc = bc_in;
		de = de_in;
		handler.perform(function, a, bc, de);
		return a;
	}
	uint8_t open(uint8_t channel, const std::string &name, Function how = Open) {
		return call(how, channel, 0, memory.name(name));
	}
	std::string file(const std::string &name) const {
		const auto bytes = TemporaryDirectory::read(folder / name);
		return std::string(bytes.begin(), bytes.end());
	}
};

} // namespace

TEST(EnterpriseFileDevice, OpenReadWriteCreateClose) {
	Device device;
	ASSERT_EQ(device.open(1, "DATA"), 0x00);
	EXPECT_EQ(device.memory.bytes[0x1000 + 5], 0);
	EXPECT_EQ(device.de, 0x1005); // Just past the name.

	// A block of 5 with 3 left reads 3 and reports the end.
	EXPECT_EQ(device.call(ReadBlock, 1, 5, 0x2000), 0xe4);
	EXPECT_EQ(device.bc, 2);
	EXPECT_EQ(device.de, 0x2003);
	EXPECT_EQ(device.memory.string(0x2000, 3), "ABC");
	EXPECT_EQ(device.call(ReadStatus, 1), 0xff);

	// Back to the start; the status block reports position and the size as opened.
	device.memory.bytes[0x3000] = 1;
	EXPECT_EQ(device.call(SetStatus, 1, 0x1201, 0x3000), 0x00);
	EXPECT_EQ(device.bc, 0x1203);
	EXPECT_EQ(device.memory.bytes[0x3000], 1);
	EXPECT_EQ(device.memory.bytes[0x3004], 3);
	EXPECT_EQ(device.call(SetStatus, 1, 0x0005, 0x3000), 0xe7);

	// A character replaces B, not ORed into it.
	EXPECT_EQ(device.call(ReadChar, 1, 0xff00), 0x00);
	EXPECT_EQ(device.bc, uint16_t('B' << 8));
	EXPECT_EQ(device.call(WriteChar, 1, uint16_t('Z' << 8)), 0x00);
	EXPECT_EQ(device.call(Close, 1), 0x00);
	EXPECT_EQ(device.file("DATA"), "ABZ");
	EXPECT_EQ(device.call(Close, 1), 0xfb);

	// Create, write a block from the caller's memory, read it back.
	std::copy_n("HELLO", 5, device.memory.bytes.begin() + 0x4000);
	ASSERT_EQ(device.open(2, "NEW", Create), 0x00);
	EXPECT_EQ(device.call(WriteBlock, 2, 5, 0x4000), 0x00);
	EXPECT_EQ(device.bc, 0);
	EXPECT_EQ(device.de, 0x4005);
	EXPECT_EQ(device.call(Close, 2), 0x00);
	EXPECT_EQ(device.file("NEW"), "HELLO");

	// Destroy closes and erases.
	ASSERT_EQ(device.open(3, "NEW"), 0x00);
	EXPECT_EQ(device.call(Destroy, 3), 0x00);
	EXPECT_FALSE(std::filesystem::exists(device.folder / "NEW"));
	EXPECT_EQ(device.call(Close, 3), 0xfb);
}

TEST(EnterpriseFileDevice, ChannelsAndFunctionsWithoutFiles) {
	Device device;
	EXPECT_EQ(device.open(255, "DATA"), 0xfb);
	EXPECT_EQ(device.open(1, "MISSING"), 0xe3);
	EXPECT_EQ(device.call(ReadChar, 1), 0xfb);
	EXPECT_EQ(device.call(Special, 77), 0xea);
	EXPECT_EQ(device.call(ReadBlock, 9, 0, 0x2000), 0xfb);

	ASSERT_EQ(device.open(1, "DATA"), 0x00);
	ASSERT_EQ(device.open(2, "DATA"), 0x00);
	EXPECT_EQ(device.call(ReadBlock, 1, 0, 0x2000), 0x00);
	EXPECT_EQ(device.call(Initialise, 0), 0x00);
	EXPECT_EQ(device.call(ReadChar, 1), 0xfb);
	EXPECT_EQ(device.call(ReadChar, 2), 0xfb);

	// No folder at all: nothing opens.
	Memory memory;
	HostFSHandler unmounted(memory);
	uint8_t a = 1;
	uint16_t bc = 0, de = memory.name("DATA");
	unmounted.perform(Open, a, bc, de);
	EXPECT_EQ(a, 0xe3);
}

TEST(EnterpriseFileDevice, RefusesNamesThatLeaveTheFolder) {
	Device device;
	const auto outside =
	    device.folder.root().parent_path() / ("vybrm-enterprise-outside-" + device.folder.root().filename().string());
	{
		std::ofstream file(outside);
		file << "SECRET";
	}
	std::filesystem::create_symlink(outside, device.folder / "LINK");

	for(const std::string &name : {
	        std::string("../") + outside.filename().string(),
	        outside.string(),
	        std::string("sub/../../") + outside.filename().string(),
	        std::string("LINK"),
	        std::string("DA\x01TA", 5),
	        std::string("DATA\0", 5),
	    }) {
		SCOPED_TRACE(name);
		EXPECT_EQ(device.open(1, name), 0xe3);
		EXPECT_EQ(device.open(1, name, Create), 0xe3);
		EXPECT_EQ(device.call(Close, 1), 0xfb);
	}
	std::ifstream check(outside);
	std::string contents;
	check >> contents;
	EXPECT_EQ(contents, "SECRET");
	std::filesystem::remove(outside);
}

TEST(EnterpriseFileDevice, CreatingNeverTruncatesAnotherFileOrTheKeyFile) {
	Device device("GAME.BAS");

	// An empty name opens the program the folder was mounted through, for reading...
	ASSERT_EQ(device.open(1, ""), 0x00);
	EXPECT_EQ(device.call(ReadChar, 1), 0x00);
	EXPECT_EQ(device.bc >> 8, 'P');

	// ...but creates nothing, and destroying its channel leaves it.
	EXPECT_EQ(device.open(2, "", Create), 0xe3);
	EXPECT_EQ(device.call(Destroy, 1), 0xe3);
	EXPECT_EQ(device.file("GAME.BAS"), "PROGRAM");

	// A create on a channel already open keeps the open file and leaves the named one as it was.
	ASSERT_EQ(device.open(3, "GAME.BAS"), 0x00);
	EXPECT_EQ(device.open(3, "DATA", Create), 0x00);
	EXPECT_EQ(device.file("DATA"), "ABC");
	EXPECT_EQ(device.call(ReadChar, 3), 0x00);
	EXPECT_EQ(device.bc >> 8, 'P');
}

TEST(EnterpriseFileDevice, TheKeyFileByItsOwnNameIsNeitherCreatedOverNorDestroyed) {
	Device device("GAME.BAS");
	std::filesystem::create_directory(device.folder / "SUB");
	std::filesystem::create_symlink("GAME.BAS", device.folder / "LINK");
	std::filesystem::create_hard_link(device.folder / "GAME.BAS", device.folder / "COPY.BAS");

	for(const std::string name : {"GAME.BAS", "./GAME.BAS", "SUB/../GAME.BAS", "LINK", "COPY.BAS"}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(device.open(1, name, Create), 0xe3);
		EXPECT_EQ(device.call(Close, 1), 0xfb) << "no channel is left open";

		// It opens for reading, but destroying the channel only closes it.
		ASSERT_EQ(device.open(2, name), 0x00);
		EXPECT_EQ(device.call(ReadChar, 2), 0x00);
		EXPECT_EQ(device.bc >> 8, 'P');
		EXPECT_EQ(device.call(Destroy, 2), 0xe3);
		EXPECT_EQ(device.call(Close, 2), 0xfb);
		EXPECT_EQ(device.file("GAME.BAS"), "PROGRAM");
	}

	// Other files are still created and destroyed by name.
	ASSERT_EQ(device.open(3, "NEW", Create), 0x00);
	EXPECT_EQ(device.call(Destroy, 3), 0x00);
	EXPECT_FALSE(std::filesystem::exists(device.folder / "NEW"));
}

TEST(EnterpriseFileDevice, ReadOnlyMountReadsButNeverWrites) {
	TemporaryDirectory folder;
	folder.write_text("DATA", "ABC");
	Memory memory;
	HostFSHandler handler(memory);
	handler.set_file_bundle(
	    std::make_shared<Storage::FileBundle::ReadOnlyFileBundle>(std::make_shared<LocalFSFileBundle>(folder.root())));

	const auto call = [&](Function function, uint8_t channel, uint16_t bc, uint16_t de) {
		uint8_t a = channel;
		handler.perform(function, a, bc, de);
		return a;
	};
	EXPECT_EQ(call(Open, 1, 0, memory.name("DATA")), 0x00);
	EXPECT_EQ(call(WriteChar, 1, 0x5a00, 0), 0xe4);
	EXPECT_EQ(call(WriteBlock, 1, 3, 0x2000), 0xe4);
	EXPECT_EQ(call(Destroy, 1, 0, 0), 0xe3);
	EXPECT_EQ(call(Create, 2, 0, memory.name("DATA")), 0xe3);
	EXPECT_EQ(call(Create, 2, 0, memory.name("NEW")), 0xe3);
	const auto bytes = TemporaryDirectory::read(folder / "DATA");
	EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ABC");
	EXPECT_FALSE(std::filesystem::exists(folder / "NEW"));
}
