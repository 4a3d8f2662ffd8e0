#include "SessionFixture.hpp"

#include "storage/disk/DSKBuilder.hpp"
#include "storage/disk/OricMFMImages.hpp"
#include "storage/disk/formats/FileReplacement.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/OricTapes.hpp"

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace SessionTest;

namespace {

vy_brm::BayListEntry bay_entry(Session &session, int index) {
	std::vector<vy_brm::BayListEntry> entries(8);
	session.core.list_bays(session.handle, entries.data(), int(entries.size()));
	return entries[size_t(index)];
}

// A Spectrum whose bays all reach the machine: the +3, the one model with a disk drive.
SessionSetup plus3_with_its_drive() { return {.options_json = R"({"model":"Plus3"})"}; }

} // namespace

TEST(SessionMedia, InitialPlacementFillsTheFirstFreeBayThatTakesTheFile) {
	TemporaryDirectory directory;
	directory.write_text("games/game.ADF", "a");
	directory.write_text("games/disk2.adf", "b");
	directory.write_text("games/third.adf", "c");
	DiskReader reader; // Any file is a medium here.
	Probe probe;
	{
		Session session("brm_amiga", probe, {.media_path = directory.root().string() + "/games"});
		EXPECT_NE(session.media_state().find("\"bay\":\"fdd0\",\"path\":\"" + directory.root().string() +
		                                     "/games/disk2.adf\""),
		          std::string::npos)
		    << session.media_state();
		EXPECT_NE(session.media_state().find("/games/game.ADF\",\"mounted\":true"), std::string::npos);
		EXPECT_EQ(session.media_state().find("third"), std::string::npos);
	}
	{
		// A flux-level image goes to a drive that reads any track.
		const std::string flux = directory.write_text("flux.hfe", "h").string();
		Session session("brm_amiga", probe, {.media_path = flux});
		EXPECT_NE(session.media_state().find("\"bay\":\"fdd0\",\"path\":\"" + flux + "\",\"mounted\":true"),
		          std::string::npos)
		    << session.media_state();
	}
	{
		// Media named by the host keep the initial media out of every bay.
		const std::string tape = directory.write_text("y.tap", "t").string();
		Session session("brm_zxspectrum", probe,
		                {.media_path = directory.root().string() + "/games/game.ADF",
		                 .media_json = R"({"tape0":")" + tape + R"(","nobay":"/z"})"});
		EXPECT_EQ(
		    session.media_state(),
		    R"({"bays":[{"bay":"tape0","path":")" + tape +
		        R"(","mounted":true,"read_only":false,"led":false,"kind":"tape"},)"
		        R"({"bay":"fdd0","path":"","mounted":false,"read_only":false,"led":false,"kind":"floppy"},)"
		        R"({"bay":"snap0","path":"","mounted":false,"read_only":false,"led":false,"kind":"cartridge"}]})");
	}
}

TEST(SessionMedia, MountBeforeStartReachesTheFirstMachine) {
	TemporaryDirectory directory;
	const std::string disk = directory.write_text("disk.dsk", "data").string();
	DiskReader reader;
	Probe probe;
	Session session("brm_zxspectrum", probe, plus3_with_its_drive());
	ASSERT_EQ(session.core.mount_media(session.handle, "fdd0", disk.c_str(), false), 0);
	EXPECT_EQ(probe.constructed, 0);
	EXPECT_EQ(session.core.mount_media(session.handle, "fdd9", disk.c_str(), false), -1);
	EXPECT_EQ(session.core.mount_media(session.handle, "fdd0", nullptr, false), -1);
	ASSERT_EQ(session.core.start(session.handle), 0);
	EXPECT_EQ(probe.target_disks, 1u);
	EXPECT_TRUE(probe.target_disk_list.at(0)->represents(disk));

	const auto entry = bay_entry(session, 1);
	EXPECT_STREQ(entry.id, "fdd0");
	EXPECT_STREQ(entry.path, disk.c_str());
	EXPECT_EQ(entry.mounted, 1);
	EXPECT_EQ(entry.kind, 1);
	EXPECT_EQ(entry.led, 1) << "the machine reports its drive motor";
	ASSERT_FALSE(session.log.of("emu_media_state").empty());
	EXPECT_EQ(session.log.of("emu_drive_activity"), (std::vector<std::string>{R"({"tape0":false,"fdd0":true})"}))
	    << "a motor that stays on is posted once, for its own drive's bay";
}

TEST(SessionMedia, ActivityLightsOnlyTheBayOfItsDriveOrDeck) {
	// Each step: what the machine reports on one frame, and what the host is then told, if anything.
	using Report = Probe::ActivityReport;
	struct Step {
		std::vector<Report> reports;
		const char *posted; // null: nothing new
	};
	struct Case {
		const char *core;
		std::vector<Step> steps;
	};
	const Case cases[] = {
	    {"brm_apple2", // fdd0, fdd1, hdd0
	     {
	         {{}, R"({"fdd0":false,"fdd1":false,"hdd0":false})"},
	         {{{"Drive 2", true, true}}, R"({"fdd0":false,"fdd1":true,"hdd0":false})"},
	         {{{"SCSI", false, true}}, R"({"fdd0":false,"fdd1":true,"hdd0":true})"},
	         // A light of no drive lights nothing.
	         {{{"CAPS", false, true}, {"Power", false, true}}, nullptr},
	         // A drive's light and its motor: the bay stays lit while either is on.
	         {{{"Drive 2", false, true}, {"Drive 2", true, false}}, nullptr},
	         {{{"Drive 2", false, false}}, R"({"fdd0":false,"fdd1":false,"hdd0":true})"},
	         {{{"Drive 1", false, true}}, R"({"fdd0":true,"fdd1":false,"hdd0":true})"},
	         {{{"SCSI", false, false}}, R"({"fdd0":true,"fdd1":false,"hdd0":false})"},
	     }},
	    {"brm_zxspectrum", // tape0, fdd0, snap0
	     {
	         {{}, R"({"tape0":false,"fdd0":false})"},
	         {{{"Tape motor", false, true}}, R"({"tape0":true,"fdd0":false})"},
	         {{{"Drive 3", true, true}}, nullptr}, // a drive the core has no bay for
	         {{{"Tape motor", false, false}}, R"({"tape0":false,"fdd0":false})"},
	         {{{"Tape motor", false, true}}, R"({"tape0":true,"fdd0":false})"},
	     }},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.core);
		Probe probe;
		Session session(test.core, probe);
		ASSERT_EQ(session.core.start(session.handle), 0);
		std::vector<std::string> expected;
		for(const auto &step : test.steps) {
			{
				std::lock_guard lock(probe.lock);
				probe.activity = step.reports;
			}
			ASSERT_EQ(session.core.step_frame(session.handle), 0);
			if(step.posted) expected.push_back(step.posted);
			EXPECT_EQ(session.log.of("emu_drive_activity"), expected);
		}

		// A new machine reports its own lights; none of the old one's stays lit.
		session.log.events.clear();
		ASSERT_EQ(session.core.reset(session.handle, 1), 0);
		const auto posted = session.log.of("emu_drive_activity");
		ASSERT_EQ(posted.size(), 1u);
		EXPECT_EQ(posted[0].find("true"), std::string::npos) << posted[0];
	}
}

TEST(SessionMedia, EjectTakesTheImageAwayFromTheMachine) {
	TemporaryDirectory directory;
	const std::string disk = directory.write_text("disk.dsk", "data").string();
	DiskReader reader;
	Probe probe;
	Session session("brm_zxspectrum", probe, plus3_with_its_drive());
	session.core.mount_media(session.handle, "fdd0", disk.c_str(), false);
	ASSERT_EQ(session.core.start(session.handle), 0);
	auto held = probe.target_disk_list.at(0);
	const auto image = reader.disks_for(disk).back();

	held->get_track_at_position({0, Storage::Disk::HeadPosition(0)});
	EXPECT_EQ(image->reads, 1);
	ASSERT_EQ(session.core.eject_media(session.handle, "fdd0"), 0);
	EXPECT_EQ(image->flushes, 1) << "what the machine wrote is saved as the image is let go";
	held->get_track_at_position({0, Storage::Disk::HeadPosition(0)});
	held->set_track_at_position({0, Storage::Disk::HeadPosition(0)}, nullptr);
	EXPECT_EQ(image->reads, 1) << "the drive no longer reads the ejected image";
	EXPECT_EQ(image->writes, 0) << "nor writes it";
	EXPECT_EQ(probe.constructed, 1) << "a disk eject keeps the machine";
	EXPECT_TRUE(probe.inserted.empty()) << "no bay's medium is inserted again";
	EXPECT_EQ(probe.ejected, (std::vector<MachineTypes::MediaSlot>{{MachineTypes::MediaSlot::Kind::Disk, 0}}))
	    << "only the bay's own drive is emptied";
	EXPECT_EQ(bay_entry(session, 1).mounted, 0);
	EXPECT_EQ(session.core.eject_media(session.handle, "nothing"), -1);
}

TEST(SessionMedia, ReadOnlyBaysNeverLetTheMachineWrite) {
	TemporaryDirectory directory;
	const std::string disk = directory.write_text("disk.dsk", "data").string();
	DiskReader reader;
	Probe probe;
	Session session("brm_zxspectrum", probe, plus3_with_its_drive());
	ASSERT_EQ(session.core.start(session.handle), 0);
	ASSERT_EQ(session.core.mount_media(session.handle, "fdd0", disk.c_str(), true), 0);
	ASSERT_EQ(probe.inserted.size(), 1u);
	auto inserted = probe.inserted.back().disks.at(0);
	EXPECT_TRUE(inserted->get_is_read_only());
	inserted->set_track_at_position({0, Storage::Disk::HeadPosition(0)}, nullptr);
	inserted->flush_tracks();
	const auto image = reader.disks_for(disk).back();
	EXPECT_EQ(image->writes, 0);
	EXPECT_EQ(image->flushes, 0);
	EXPECT_TRUE(inserted->represents(disk));

	// Lifting the protection gives the machine a writable disk again.
	ASSERT_EQ(session.core.set_write_protect(session.handle, "fdd0", false), 0);
	EXPECT_FALSE(probe.inserted.back().disks.at(0)->get_is_read_only());
	EXPECT_NE(session.media_state().find("\"read_only\":false,\"led\""), std::string::npos);

	// A tape bay's protection is only a flag until the next build.
	const size_t insertions = probe.inserted.size();
	ASSERT_EQ(session.core.set_write_protect(session.handle, "tape0", true), 0);
	EXPECT_EQ(probe.inserted.size(), insertions);
	EXPECT_NE(session.media_state().find(R"("bay":"tape0","path":"","mounted":false,"read_only":true)"),
	          std::string::npos);

	// The protection holds for the next machine too.
	session.core.set_write_protect(session.handle, "fdd0", true);
	session.core.reset(session.handle, 1);
	EXPECT_TRUE(probe.target_disk_list.at(0)->get_is_read_only());
}

TEST(SessionMedia, ABayHoldingAnImageThatCannotBeWrittenIsReadOnly) {
	// The Amiga's disk images are read and never written back: the bay says so, whatever the host asked,
	// before and after the machine is built, until the image is taken out.
	TemporaryDirectory directory;
	const std::string adf = directory.write("disk.adf", std::vector<uint8_t>(80 * 2 * 11 * 512)).string();
	Probe probe;
	Session session("brm_amiga", probe);
	const std::string fdd0 = R"("bay":"fdd0","path":")" + adf + R"(","mounted":true,"read_only":)";
	ASSERT_EQ(session.core.mount_media(session.handle, "fdd0", adf.c_str(), false), 0);
	EXPECT_NE(session.media_state().find(fdd0 + "true"), std::string::npos) << session.media_state();
	ASSERT_EQ(session.core.set_write_protect(session.handle, "fdd0", false), 0);
	ASSERT_EQ(session.core.start(session.handle), 0);
	EXPECT_NE(session.media_state().find(fdd0 + "true"), std::string::npos) << session.media_state();
	const auto entry = bay_entry(session, 0);
	EXPECT_STREQ(entry.id, "fdd0");
	EXPECT_EQ(entry.read_only, 1);

	ASSERT_EQ(session.core.eject_media(session.handle, "fdd0"), 0);
	EXPECT_NE(session.media_state().find(R"("bay":"fdd0","path":"","mounted":false,"read_only":false)"),
	          std::string::npos)
	    << session.media_state();
}

// However the session goes on once the machine has written: running on, stopped (the drives write back
// what they still hold as the machine goes) or with the disk taken out.
TEST(SessionMedia, ASaveThatFailsIsToldToTheHost) {
	TemporaryDirectory directory;
	std::vector<DSKFixtures::TrackBlock> tracks(1);
	for(uint8_t id = 0xc1; id <= 0xc9; id++)
		tracks[0].sectors.push_back(DSKFixtures::patterned_sector(0, 0, id));
	const auto bytes = DSKFixtures::image(tracks, 1, 1, true);

	for(const std::string then : {"run", "stop", "eject"}) {
		SCOPED_TRACE(then);
		const std::string disk = directory.write(then + ".dsk", bytes).string();
		Probe probe;
		Session session("brm_zxspectrum", probe, plus3_with_its_drive());
		ASSERT_EQ(session.core.start(session.handle), 0);
		ASSERT_EQ(session.core.mount_media(session.handle, "fdd0", disk.c_str(), false), 0);
		ASSERT_EQ(probe.inserted.size(), 1u);
		const auto inserted = probe.inserted.back().disks.at(0);
		ASSERT_FALSE(inserted->get_is_read_only());

		// The folder stops taking new files after the disk went in, so its save can't be made. (A check
		// stands in for the permissions: the superuser passes every real one.)
		Storage::Disk::set_writable_check([folder = std::filesystem::canonical(directory.root()).string()](
		                                      const std::string &path) { return path != folder; });
		const Storage::Disk::Track::Address address(0, Storage::Disk::HeadPosition(0));
		inserted->set_track_at_position(address, inserted->get_track_at_position(address));
		inserted->flush_tracks();

		const std::string expected = "3 brm_zxspectrum Couldn't save " + disk + ": ";
		const auto told = [&] {
			std::lock_guard lock(session.log.lock);
			for(const auto &message : session.log.messages) {
				if(!message.compare(0, expected.size(), expected)) return true;
			}
			return false;
		};
		if(then == "run") {
			// The save runs on its own worker; the host hears of it after the first run that follows it.
			for(int run = 0; run < 6000 && !told(); run++) {
				session.core.run_for(session.handle, 0.001);
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
		} else if(then == "stop") {
			session.core.stop(session.handle);
		} else {
			session.core.eject_media(session.handle, "fdd0");
		}
		Storage::Disk::set_writable_check({});
		EXPECT_TRUE(told());
		EXPECT_EQ(TemporaryDirectory::read(disk), bytes) << "the image is as it was";
	}
}

TEST(SessionMedia, CartridgeAndSnapshotChangesRebuildWhereTheyMust) {
	TemporaryDirectory directory;
	DiskReader reader; // Any file is a medium here.
	const std::string cartridge = directory.write_text("game.col", "rom").string();
	Probe probe;
	{
		Session console("brm_colecovision", probe);
		ASSERT_EQ(console.core.start(console.handle), 0);
		ASSERT_EQ(console.core.mount_media(console.handle, "cart0", cartridge.c_str(), false), 0);
		EXPECT_EQ(probe.constructed, 2) << "a cartridge console is rebuilt around its new cartridge";
		ASSERT_EQ(console.core.eject_media(console.handle, "cart0"), 0);
		EXPECT_EQ(probe.constructed, 2) << "and keeps running it when it is taken out";
		EXPECT_NE(console.media_state().find(R"("bay":"cart0","path":"","mounted":false)"), std::string::npos);
	}
	{
		Probe spectrum_probe;
		Session spectrum("brm_zxspectrum", spectrum_probe);
		ASSERT_EQ(spectrum.core.start(spectrum.handle), 0);
		const std::string snapshot = directory.write_text("game.z80", "snap").string();
		ASSERT_EQ(spectrum.core.mount_media(spectrum.handle, "snap0", snapshot.c_str(), false), 0);
		EXPECT_EQ(spectrum_probe.constructed, 2) << "a snapshot is a whole machine state";
		ASSERT_EQ(spectrum.core.eject_media(spectrum.handle, "snap0"), 0);
		EXPECT_EQ(spectrum_probe.constructed, 3);
	}
	{
		// After a failed rebuild the running session has no machine; the next cartridge is the user's
		// next try, on a console and on a computer alike.
		// (An MSX cartridge opens with "AB".)
		std::vector<uint8_t> msx_image(16384, 0xc9);
		msx_image[0] = 'A';
		msx_image[1] = 'B';
		const std::string msx_cartridge = directory.write("game.rom", msx_image).string();
		for(const auto &[core, inserted] : {std::pair{"brm_colecovision", cartridge}, {"brm_msx", msx_cartridge}}) {
			Probe failing;
			Session session(core, failing);
			ASSERT_EQ(session.core.start(session.handle), 0);
			failing.throw_in_constructor = true;
			EXPECT_EQ(session.core.reset(session.handle, 1), -1);
			EXPECT_EQ(session.core.run_for(session.handle, 0.1), 0);
			failing.throw_in_constructor = false;
			EXPECT_EQ(session.core.mount_media(session.handle, "cart0", inserted.c_str(), false), 0);
			EXPECT_EQ(failing.constructed, 2) << core;
			EXPECT_GT(session.core.run_for(session.handle, 0.1), 0) << core;
		}
	}
}

TEST(SessionMedia, MediaThatCannotBeUsedAreRefusedWithAReason) {
	TemporaryDirectory directory;
	std::filesystem::create_directories(directory / "dir.tap");
	const auto pipe = directory / "pipe.tap";
	ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
	// A block claiming 0x20 bytes of which the file holds 3.
	const auto truncated = directory.write("cut.tap", {0x20, 0x00, 0xff, 1, 2});
	const auto good = directory.write("good.tap", {0x02, 0x00, 0xff, 0x00});

	struct Case {
		std::string path, reason;
	};
	const std::vector<Case> cases = {
	    {(directory / "missing.tap").string(), "there is no such file"},
	    {(directory / "dir.tap").string(), "it is not a regular file"},
	    {pipe.string(), "it is not a regular file"},
	    {directory.write("empty.tap", {}).string(), "the file is empty"},
	    {truncated.string(), "it is not a medium that Sinclair ZX Spectrum can use, or it is damaged."},
	};
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	for(const auto &test : cases) {
		session.log.messages.clear();
		EXPECT_EQ(session.core.mount_media(session.handle, "tape0", test.path.c_str(), false), -1) << test.path;
		const std::string error = session.core.last_error(session.handle);
		EXPECT_EQ(error.rfind("Cannot mount " + test.path + " in tape0: " + test.reason, 0), 0u) << error;
		EXPECT_EQ(session.log.messages, std::vector<std::string>{"3 brm_zxspectrum " + error});
		EXPECT_NE(session.media_state().find(R"("bay":"tape0","path":"","mounted":false)"), std::string::npos)
		    << test.path;
	}

	// A good tape mounts; a bad one after it leaves it in place.
	EXPECT_EQ(session.core.mount_media(session.handle, "tape0", good.c_str(), false), 0);
	EXPECT_EQ(session.core.mount_media(session.handle, "tape0", truncated.c_str(), false), -1);
	EXPECT_NE(session.media_state().find("good.tap\",\"mounted\":true"), std::string::npos) << session.media_state();

	// Media named at creation are vetted alike.
	const std::string media = R"({"tape0":")" + (directory / "dir.tap").string() + R"("})";
	Session created("brm_zxspectrum", probe, {.media_json = media});
	EXPECT_NE(created.media_state().find(R"("bay":"tape0","path":"","mounted":false)"), std::string::npos);
	ASSERT_EQ(created.log.messages.size(), 1u);
}

TEST(SessionMedia, ListsAndWritesTextsWithinTheirBuffers) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	std::vector<vy_brm::BayListEntry> entries(3);
	EXPECT_EQ(session.core.list_bays(session.handle, entries.data(), 1), 1);
	EXPECT_STREQ(entries[0].id, "tape0");
	EXPECT_EQ(entries[1].id[0], 0);
	EXPECT_EQ(session.core.list_bays(session.handle, entries.data(), 0), 0);

	char small[10];
	const int length = session.core.media_state_json(session.handle, small, sizeof(small));
	EXPECT_EQ(length, int(session.media_state().size()));
	EXPECT_STREQ(small, "{\"bays\":[");
}

namespace {

std::vector<size_t> drives_of(const Analyser::Static::Media &media) {
	std::vector<size_t> drives;
	media.for_each_disk([&](size_t drive, const auto &) { drives.push_back(drive); });
	return drives;
}

const Storage::Disk::Track::Address TrackZero(0, Storage::Disk::HeadPosition(0));

} // namespace

TEST(SessionMedia, EachDriveBayIsItsOwnDrive) {
	TemporaryDirectory directory;
	const std::string first = directory.write_text("first.st", "a").string();
	const std::string second = directory.write_text("second.st", "b").string();
	DiskReader reader;
	Probe probe;
	Session session("brm_atarist", probe); // bays fdd0 and fdd1

	// A disk mounted in the second bay alone is built into the second drive.
	ASSERT_EQ(session.core.mount_media(session.handle, "fdd1", second.c_str(), false), 0);
	ASSERT_EQ(session.core.start(session.handle), 0);
	ASSERT_EQ(probe.target_media.disks.size(), 1u);
	EXPECT_EQ(drives_of(probe.target_media), std::vector<size_t>{1});
	const auto second_in_drive = probe.target_media.disks[0];

	// One mounted in the first bay goes into the first drive, and the machine's writes land in each
	// drive's own image.
	ASSERT_EQ(session.core.mount_media(session.handle, "fdd0", first.c_str(), false), 0);
	ASSERT_EQ(probe.inserted.size(), 1u);
	EXPECT_EQ(drives_of(probe.inserted.back()), std::vector<size_t>{0});
	const auto first_in_drive = probe.inserted.back().disks.at(0);
	EXPECT_TRUE(first_in_drive->represents(first));
	second_in_drive->set_track_at_position(TrackZero, nullptr);
	EXPECT_EQ(reader.disks_for(second).back()->writes, 1);
	EXPECT_EQ(reader.disks_for(first).back()->writes, 0) << "the first drive's image is unchanged";

	// Taking the second disk out empties the second drive alone; the first drive still writes its image.
	ASSERT_EQ(session.core.eject_media(session.handle, "fdd1"), 0);
	EXPECT_EQ(probe.ejected, (std::vector<MachineTypes::MediaSlot>{{MachineTypes::MediaSlot::Kind::Disk, 1}}));
	second_in_drive->set_track_at_position(TrackZero, nullptr);
	first_in_drive->set_track_at_position(TrackZero, nullptr);
	EXPECT_EQ(reader.disks_for(second).back()->writes, 1);
	EXPECT_EQ(reader.disks_for(first).back()->writes, 1);
	EXPECT_EQ(probe.inserted.size(), 1u) << "nothing is inserted again";

	// Protecting a bay protects its own drive.
	ASSERT_EQ(session.core.mount_media(session.handle, "fdd1", second.c_str(), true), 0);
	EXPECT_EQ(drives_of(probe.inserted.back()), std::vector<size_t>{1});
	EXPECT_TRUE(probe.inserted.back().disks.at(0)->get_is_read_only());
	ASSERT_EQ(session.core.set_write_protect(session.handle, "fdd1", false), 0);
	EXPECT_EQ(drives_of(probe.inserted.back()), std::vector<size_t>{1});
	EXPECT_FALSE(probe.inserted.back().disks.at(0)->get_is_read_only());

	// A new machine gets both, each in its drive.
	ASSERT_EQ(session.core.reset(session.handle, 1), 0);
	EXPECT_EQ(drives_of(probe.target_media), (std::vector<size_t>{0, 1}));
	EXPECT_TRUE(probe.target_media.disks[0]->represents(first));
	EXPECT_TRUE(probe.target_media.disks[1]->represents(second));
}

TEST(SessionMedia, ABayHoldsOnlyWhatItsDriveTakes) {
	TemporaryDirectory directory;
	const std::string disk = directory.write_text("game.dsk", "d").string();
	const std::string tape = directory.write_text("game.tap", "t").string();
	DiskReader reader;
	Probe probe;
	Session session("brm_zxspectrum", probe, plus3_with_its_drive());
	ASSERT_EQ(session.core.start(session.handle), 0);

	// A disk image given to the tape deck would go nowhere: it is refused, naming the file and the core.
	session.log.messages.clear();
	EXPECT_EQ(session.core.mount_media(session.handle, "tape0", disk.c_str(), false), -1);
	const std::string expected =
	    "Cannot mount " + disk + " in tape0: it is not a tape that Sinclair ZX Spectrum can use.";
	EXPECT_EQ(std::string(session.core.last_error(session.handle)), expected);
	EXPECT_EQ(session.log.messages, std::vector<std::string>{"3 brm_zxspectrum " + expected});
	EXPECT_TRUE(probe.inserted.empty());

	// Each bay hands over its own kind alone.
	ASSERT_EQ(session.core.mount_media(session.handle, "tape0", tape.c_str(), false), 0);
	ASSERT_EQ(session.core.mount_media(session.handle, "fdd0", disk.c_str(), false), 0);
	ASSERT_EQ(probe.inserted.size(), 2u);
	EXPECT_EQ(probe.inserted[0].tapes.size(), 1u);
	EXPECT_TRUE(probe.inserted[0].disks.empty());
	EXPECT_EQ(probe.inserted[1].disks.size(), 1u);
	EXPECT_TRUE(probe.inserted[1].tapes.empty());

	// Ejecting the tape empties the deck alone.
	ASSERT_EQ(session.core.eject_media(session.handle, "tape0"), 0);
	EXPECT_EQ(probe.ejected, (std::vector<MachineTypes::MediaSlot>{{MachineTypes::MediaSlot::Kind::Tape, 0}}));
}

TEST(SessionMedia, ABayTakesOnlyWhatItsOwnCoreCanUse) {
	// Real files, read by the library's own readers and analysers: formats that share an extension
	// with another machine's, and blank media of a machine's own formats.
	TemporaryDirectory directory;
	const auto spectrum_tap =
	    directory.write("spectrum.tap", {0x13, 0x00, 0x00, 0x00, 'H',  'E',  'L',  'L',  'O',  ' ',  ' ',  ' ',  ' ',
	                                     ' ',  0x01, 0x00, 0x00, 0x80, 0x00, 0x80, 0xd1, 0x03, 0x00, 0xff, 0x00, 0xff});
	std::vector<uint8_t> plus4_tap = {'C', '1', '6', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 2, 0, 0};
	const std::vector<uint8_t> pulses(400, 0x30);
	plus4_tap.insert(plus4_tap.end(), {uint8_t(pulses.size()), uint8_t(pulses.size() >> 8), 0, 0});
	plus4_tap.insert(plus4_tap.end(), pulses.begin(), pulses.end());
	const auto commodore_tap = directory.write("plus4.tap", plus4_tap);
	const auto oric_tap = directory.write("oric.tap", OricTapes::tap_file("GAME", 0x00, 0x80, 0x0501, {1, 2, 3}));
	const auto oric_disk = directory.write("oric.dsk", OricMFMImages::image(2, 40, 1));
	const auto blank_ssd = directory.write("blank.ssd", std::vector<uint8_t>(40 * 10 * 256));
	// Files that carry no mark of their machine, which media gathering files under other machines.
	const auto raw_rom = directory.write("pak.rom", std::vector<uint8_t>(8192, 0x12));
	const auto raw_bin = directory.write("cart.bin", std::vector<uint8_t>(8192, 0x12));
	const auto program = directory.write(
	    "prog.prg", {0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00});
	const auto exdos_disk = directory.root() / "exdos.dsk";
	std::filesystem::copy_file(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/exdos-720k.img", exdos_disk);
	std::vector<uint8_t> c64_recording = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0};
	c64_recording.insert(c64_recording.end(), {uint8_t(pulses.size()), uint8_t(pulses.size() >> 8), 0, 0});
	c64_recording.insert(c64_recording.end(), pulses.begin(), pulses.end());
	const auto c64_tap = directory.write("c64.tap", c64_recording);
	// Files that the raw-dump format opens as anyone's cartridge, and cartridges that say whose they are: an
	// Acorn sideways ROM (language and service entries, the copyright string its byte 7 points to) and an
	// MSX cartridge ("AB" and its start address).
	std::vector<uint8_t> noise(64);
	for(size_t c = 0; c < noise.size(); ++c)
		noise[c] = uint8_t((c * 0x9e3779b1u) >> 13);
	const auto random_rom = directory.write("noise.rom", noise);
	std::string prose;
	while(prose.size() < 16384)
		prose += "Nothing in this file is a program for any machine; it is a page of notes. ";
	prose.resize(16384);
	const auto text_rom = directory.write_text("notes.rom", prose);
	std::vector<uint8_t> sideways(16384, 0xea);
	const uint8_t header[] = {0x4c, 0x20, 0x80, 0x4c, 0x30, 0x80, 0xc2, 0x0e, 0x01,
	                          'S',  'T',  'A',  'N',  'D',  0x00, '(',  'C',  ')'};
	std::copy(std::begin(header), std::end(header), sideways.begin());
	const auto acorn_rom = directory.write("standin.rom", sideways);
	// A language ROM as BASIC is laid out: its type byte (0x60) names a language entry and no service
	// entry, and the language entry's own code (CMP #1, BEQ, RTS, NOP) fills bytes 0 to 5.
	std::vector<uint8_t> language(16384, 0xea);
	const uint8_t language_header[] = {0xc9, 0x01, 0xf0, 0x1f, 0x60, 0xea, 0x60, 0x0e, 0x01, 'B', 'A',
	                                   'S',  'I',  'C',  0x00, '(',  'C',  ')',  '1',  '9',  '8', '2'};
	std::copy(std::begin(language_header), std::end(language_header), language.begin());
	const auto language_rom = directory.write("language.rom", language);
	// A service ROM (type 0x82) whose service entry jumps outside the ROM.
	std::vector<uint8_t> stray = sideways;
	stray[6] = 0x82;
	stray[5] = 0x20;
	const auto stray_rom = directory.write("stray.rom", stray);
	std::vector<uint8_t> msx_cartridge(16384, 0xc9);
	msx_cartridge[0] = 'A';
	msx_cartridge[1] = 'B';
	msx_cartridge[2] = 0x10;
	msx_cartridge[3] = 0x40;
	const auto msx_rom = directory.write("standin-msx.rom", msx_cartridge);

	struct Case {
		const char *core, *bay;
		std::filesystem::path file;
		const char *refusal; // null: taken
	};
	const char *const not_usable = "it is not a medium that ";
	const Case cases[] = {
	    {"brm_plus4", "tape0", spectrum_tap, not_usable},
	    {"brm_zxspectrum", "tape0", spectrum_tap, nullptr},
	    {"brm_plus4", "tape0", commodore_tap, nullptr},
	    {"brm_zxspectrum", "tape0", commodore_tap, not_usable},
	    {"brm_oric", "tape0", oric_tap, nullptr},
	    {"brm_zxspectrum", "tape0", oric_tap, not_usable},
	    {"brm_oric", "fdd0", oric_disk, nullptr},
	    {"brm_zxspectrum", "fdd0", oric_disk, not_usable},
	    {"brm_cpc", "fdd0", oric_disk, not_usable},
	    {"brm_bbcmicro", "fdd0", blank_ssd, nullptr},
	    {"brm_thomson_mo", "fdd0", blank_ssd, not_usable},
	    {"brm_bbcmicro", "tape0", blank_ssd, "it is not a tape that "},
	    {"brm_coco", "cart0", raw_rom, nullptr},
	    {"brm_vic20", "cart0", raw_bin, nullptr},
	    {"brm_plus4", "tape0", program, nullptr},
	    {"brm_vic20", "tape0", program, nullptr},
	    {"brm_vic20", "cart0", program, "it is not a cartridge that "},
	    {"brm_enterprise", "fdd0", exdos_disk, nullptr},
	    {"brm_vic20", "tape0", c64_tap, nullptr},
	    {"brm_zxspectrum", "tape0", c64_tap, not_usable},
	    {"brm_electron", "cart0", random_rom, "it is not a cartridge that "},
	    {"brm_electron", "cart0", text_rom, "it is not a cartridge that "},
	    {"brm_electron", "cart0", msx_rom, "it is not a cartridge that "},
	    {"brm_electron", "cart0", acorn_rom, nullptr},
	    {"brm_electron", "cart0", language_rom, nullptr},
	    {"brm_electron", "cart0", stray_rom, "it is not a cartridge that "},
	    {"brm_msx", "cart0", random_rom, "it is not a cartridge that "},
	    {"brm_msx", "cart0", text_rom, "it is not a cartridge that "},
	    {"brm_msx", "cart0", acorn_rom, "it is not a cartridge that "},
	    {"brm_msx", "cart0", msx_rom, nullptr},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.core) + " " + test.bay + " " + test.file.filename().string());
		Probe probe;
		Session session(test.core, probe);
		const std::string path = test.file.string();
		const int mounted = session.core.mount_media(session.handle, test.bay, path.c_str(), false);
		const std::string error = session.core.last_error(session.handle);
		if(!test.refusal) {
			EXPECT_EQ(mounted, 0) << error;
			continue;
		}
		EXPECT_EQ(mounted, -1);
		const std::string display_name = vy_brm::descriptor_for_table(&session.core)->display_name;
		EXPECT_EQ(error, "Cannot mount " + path + " in " + test.bay + ": " + test.refusal + display_name + " can use" +
		                     (test.refusal == not_usable ? ", or it is damaged." : "."));
		EXPECT_EQ(session.log.messages, std::vector<std::string>{"3 " + std::string(test.core) + " " + error});
	}
}

// A bay is refused what the machine, as its model, options and other media build it, has nothing to read
// with: a deck it never had, a drive or card its options leave out, a slot another medium's interface
// fills. The host is told why and what would fit, and the bay stays empty; given what it lacks, the same
// machine takes the same file.
TEST(SessionMedia, ABayIsRefusedWhatTheMachineAsBuiltCannotRead) {
	TemporaryDirectory directory;
	AcornTapes::Block block;
	block.data = AcornTapes::Bytes(64, 0xea);
	const auto uef = directory.write("game.uef", AcornTapes::uef_of({block}));
	const auto ssd = directory.write("blank.ssd", std::vector<uint8_t>(40 * 10 * 256));
	// A formatted 720 KB disk: a FAT12 boot sector (512-byte sectors, two per cluster, one reserved, two
	// FATs of three sectors, 112 root entries, 1440 sectors, media F9, nine sectors a track, two sides).
	std::vector<uint8_t> fat12(737280);
	const uint8_t boot[] = {0xeb, 0xfe, 0x90, 'V',  'Y',  'B',  'R',  'M',  ' ',  ' ',  ' ',  0x00, 0x02, 0x02,
	                        0x01, 0x00, 0x02, 0x70, 0x00, 0xa0, 0x05, 0xf9, 0x03, 0x00, 0x09, 0x00, 0x02, 0x00};
	std::copy(std::begin(boot), std::end(boot), fat12.begin());
	for(const size_t fat : {512u, 512u * 4}) {
		fat12[fat] = 0xf9;
		fat12[fat + 1] = fat12[fat + 2] = 0xff;
	}
	const auto msx_disk = directory.write("msx.dsk", fat12);
	const auto d64 = directory.write("blank.d64", std::vector<uint8_t>(174848));
	const auto coco_disk = directory.write("coco.dsk", std::vector<uint8_t>(161280));
	const auto coco_pak = directory.write("pak.rom", std::vector<uint8_t>(8192, 0x12));
	const auto oric_disk = directory.write("oric.dsk", OricMFMImages::image(2, 40, 1));
	const auto thomson_disk = directory.write("blank.fd", std::vector<uint8_t>(327680));
	const auto exdos_disk = directory.root() / "exdos.dsk";
	std::filesystem::copy_file(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/exdos-720k.img", exdos_disk);
	const auto cpc_disk = directory.write("cpc.dsk", DSKFixtures::cpm_disk(0xc1, {}, {}, 0));
	const auto apple_disk = directory.write("apple.dsk", std::vector<uint8_t>(143360));
	const auto apple_volume = directory.write("volume.hdv", std::vector<uint8_t>(143360));
	std::vector<uint8_t> mapped(1048576);
	const uint8_t map_signature[] = {'E', 'R', 0x02, 0x00};
	std::copy(std::begin(map_signature), std::end(map_signature), mapped.begin());
	const auto mac_volume = directory.write("mapped.dsk", mapped);

	struct Mount {
		const char *bay;
		std::filesystem::path file;
	};
	struct Case {
		const char *core, *options;
		std::vector<Mount> before; // mounted first, and taken
		Mount mount;
		const char *refusal; // null: taken
	};
	const Case cases[] = {
	    {"brm_bbcmicro",
	     "{}",
	     {},
	     {"tape0", uef},
	     "the BBC Micro has no cassette interface (nothing is attached to its 6850)"},
	    {"brm_bbcmicro",
	     R"({"has_1770dfs":"false","has_adfs":"false"})",
	     {},
	     {"fdd0", ssd},
	     "this BBC Micro has no disc interface: set has_1770dfs or has_adfs to true"},
	    {"brm_bbcmicro", "{}", {}, {"fdd0", ssd}, nullptr},
	    // A blank disc is no software for analysis to fit the Electron out for.
	    {"brm_electron",
	     "{}",
	     {},
	     {"fdd0", ssd},
	     "this Electron has no disc interface: set has_dfs, has_acorn_adfs or has_pres_adfs to true"},
	    {"brm_electron", R"({"has_dfs":"true"})", {}, {"fdd0", ssd}, nullptr},
	    {"brm_electron", "{}", {}, {"tape0", uef}, nullptr},
	    {"brm_msx",
	     R"({"has_disk_drive":"false"})",
	     {},
	     {"fdd0", msx_disk},
	     "this MSX has no disk drive: set has_disk_drive to true"},
	    {"brm_msx", "{}", {}, {"fdd0", msx_disk}, nullptr},
	    {"brm_vic20",
	     R"({"has_c1540":"false"})",
	     {},
	     {"fdd0", d64},
	     "no 1540 disk drive is attached: set has_c1540 to true"},
	    {"brm_vic20", "{}", {}, {"fdd0", d64}, nullptr},
	    {"brm_plus4",
	     R"({"has_c1541":"false"})",
	     {},
	     {"fdd0", d64},
	     "no 1541 disk drive is attached: set has_c1541 to true"},
	    {"brm_coco",
	     R"({"has_disk_drive":"false"})",
	     {},
	     {"fdd0", coco_disk},
	     "this machine has no disk interface: set has_disk_drive to true"},
	    {"brm_coco",
	     R"({"has_disk_drive":"true"})",
	     {},
	     {"cart0", coco_pak},
	     "the disk interface fills the cartridge slot: set has_disk_drive to false, with no disk mounted"},
	    {"brm_coco",
	     "{}",
	     {{"cart0", coco_pak}},
	     {"fdd0", coco_disk},
	     "then cart0 could not be read: the disk interface fills the cartridge slot: set has_disk_drive to false, "
	     "with no disk mounted"},
	    {"brm_coco", "{}", {}, {"cart0", coco_pak}, nullptr},
	    {"brm_oric",
	     R"({"disk_interface":"None"})",
	     {},
	     {"fdd0", oric_disk},
	     "this Oric has no disk interface: set disk_interface to Microdisc, Jasmin, BD500 or Pravetz"},
	    {"brm_oric", "{}", {}, {"fdd0", oric_disk}, nullptr},
	    {"brm_thomson_mo",
	     R"({"floppy":"None"})",
	     {},
	     {"fdd0", thomson_disk},
	     "no floppy controller is fitted: set floppy to CD90_640"},
	    {"brm_enterprise",
	     R"({"dos":"None"})",
	     {},
	     {"fdd0", exdos_disk},
	     "no disk interface is fitted: set dos to EXDOS"},
	    {"brm_enterprise", "{}", {}, {"fdd0", exdos_disk}, nullptr},
	    {"brm_cpc",
	     R"({"model":"CPC464"})",
	     {},
	     {"fdd0", cpc_disk},
	     "the CPC 464 has no disc drive: set model to CPC664 or CPC6128"},
	    {"brm_cpc", "{}", {}, {"fdd0", cpc_disk}, nullptr},
	    {"brm_zxspectrum",
	     R"({"model":"48K"})",
	     {},
	     {"fdd0", cpc_disk},
	     "only the +3 has a disk drive: set model to Plus3"},
	    {"brm_zxspectrum", R"({"model":"Plus3"})", {}, {"fdd0", cpc_disk}, nullptr},
	    {"brm_apple2",
	     R"({"disk_controller":"None"})",
	     {},
	     {"fdd0", apple_disk},
	     "no Disk II card is fitted: set disk_controller to SixteenSector or ThirteenSector"},
	    {"brm_apple2",
	     R"({"scsi_controller":"None"})",
	     {},
	     {"hdd0", apple_volume},
	     "no SCSI card is fitted: set scsi_controller to AppleSCSI"},
	    {"brm_apple2", "{}", {}, {"hdd0", apple_volume}, nullptr},
	    {"brm_macintosh",
	     R"({"model":"Mac512ke"})",
	     {},
	     {"hdd0", mac_volume},
	     "only the Macintosh Plus has a SCSI port: set model to MacPlus"},
	    {"brm_macintosh", "{}", {}, {"hdd0", mac_volume}, nullptr},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.core) + " " + test.options + " " + test.mount.bay + " " +
		             test.mount.file.filename().string());
		Probe probe;
		Session session(test.core, probe, {.options_json = test.options});
		for(const auto &[bay, file] : test.before)
			ASSERT_EQ(session.core.mount_media(session.handle, bay, file.c_str(), false), 0)
			    << session.core.last_error(session.handle);
		const std::string path = test.mount.file.string();
		const int mounted = session.core.mount_media(session.handle, test.mount.bay, path.c_str(), false);
		const std::string error = session.core.last_error(session.handle);
		const std::string held = std::string("\"bay\":\"") + test.mount.bay + "\",\"path\":\"" + path + "\"";
		if(!test.refusal) {
			EXPECT_EQ(mounted, 0) << error;
			EXPECT_NE(session.media_state().find(held), std::string::npos) << session.media_state();
			continue;
		}
		EXPECT_EQ(mounted, -1);
		const std::string expected = "Cannot mount " + path + " in " + test.mount.bay + ": " + test.refusal + ".";
		EXPECT_EQ(error, expected);
		EXPECT_EQ(session.log.messages, std::vector<std::string>{"3 " + std::string(test.core) + " " + expected});
		EXPECT_EQ(session.media_state().find(held), std::string::npos) << session.media_state();
	}
}
