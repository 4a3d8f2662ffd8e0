// A read-only bay hands the machine a host folder that can be read but not changed.

#include "session/BRMSession.hpp"
#include "storage/FileBundle/LocalFSFileBundle.hpp"
#include "tests/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

TEST(ReadOnlyBay, ProtectsAHostFolder) {
	TemporaryDirectory folder;
	folder.write_text("GAME.BAS", "PROGRAM");
	Analyser::Static::Media media;
	media.file_bundles.push_back(std::make_shared<Storage::FileBundle::LocalFSFileBundle>(folder / "GAME.BAS"));
	vy_brm::protect_media(media);
	// Taken only after protect_media has run, so the reference reaches whatever bundle the list
	// holds by then.
	auto &bundle = *media.file_bundles.front();

	EXPECT_EQ(bundle.key_file(), std::filesystem::path("GAME.BAS"));
	// Asking for ReadWrite still succeeds but yields a file known to be read-only, whereas Rewrite
	// throws, for an existing name and a new one alike.
	auto file = bundle.open("GAME.BAS", Storage::FileHolder::FileMode::ReadWrite);
	EXPECT_TRUE(file.get_is_known_read_only());
	EXPECT_EQ(file.get8(), 'P');
	EXPECT_THROW(bundle.open("GAME.BAS", Storage::FileHolder::FileMode::Rewrite), Storage::FileHolder::Error);
	EXPECT_THROW(bundle.open("NEW", Storage::FileHolder::FileMode::Rewrite), Storage::FileHolder::Error);
	EXPECT_FALSE(bundle.erase("GAME.BAS"));
	// "PROGRAM" is 7 bytes long, so a size of 7 shows that the refused Rewrite did not truncate
	// the host's file.
	EXPECT_EQ(TemporaryDirectory::read(folder / "GAME.BAS").size(), 7u);
	EXPECT_FALSE(std::filesystem::exists(folder / "NEW"));
}
