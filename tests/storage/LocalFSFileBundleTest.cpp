/*
 * Checks how LocalFSFileBundle turns a name into a file: it takes a base folder from the path it
 * was built on, keeps names within that folder, lets an optional delegate stop the operation, and
 * then opens or erases. The tests lay out real folders and links and look at the disk as well as
 * at the result, because a refused operation must also leave the files as they were.
 */
#include "storage/FileBundle/LocalFSFileBundle.hpp"

#include "TemporaryDirectory.hpp"
#include "utility/Log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using Storage::FileHolder;
using Storage::FileBundle::LocalFSFileBundle;
using Mode = FileHolder::FileMode;
namespace fs = std::filesystem;

namespace {

// Keeps refusal warnings out of the test output.
struct QuietLog {
	QuietLog() {
		Log::set_sink([](Log::Priority, std::string_view) {});
	}
	// This leaves an empty sink, not the one that was set before, so the inner of two nested
	// instances would end the quiet for both.
	~QuietLog() { Log::set_sink({}); }
};

// Reduces an open to yes or no, dropping the holder before it returns. Just FileHolder::Error
// counts as no; another exception, such as the delegate's runtime_error, goes through to the
// caller. With Mode::Rewrite a yes has already created or emptied the file.
bool opens(LocalFSFileBundle &bundle, const std::string &name, Mode mode = Mode::Read) {
	try {
		FileHolder file = bundle.open(name, mode);
		return true;
	} catch(FileHolder::Error) {
		return false;
	}
}

} // namespace

TEST(LocalFSFileBundle, OpenedOnAFileOrAFolder) {
	TemporaryDirectory folder;
	folder.write("GAME.BAS", {1});
	folder.write("DATA.DAT", {2});

	LocalFSFileBundle on_file(folder / "GAME.BAS");
	EXPECT_EQ(on_file.key_file(), fs::path("GAME.BAS"));
	EXPECT_EQ(on_file.base_path(), folder.root());
	{
		FileHolder file = on_file.open("DATA.DAT", Mode::Read);
		EXPECT_EQ(file.name(), (folder / "DATA.DAT").string());
		EXPECT_EQ(file.get8(), 2);
	}

	LocalFSFileBundle on_folder(folder.root());
	EXPECT_FALSE(on_folder.key_file());

	LocalFSFileBundle on_slashed_folder(folder.root().string() + "/");
	// The slash stays in the base path, yet the joined name below has a single separator.
	EXPECT_EQ(on_slashed_folder.base_path(), fs::path(folder.root().string() + "/"));
	EXPECT_EQ(on_slashed_folder.open("DATA.DAT", Mode::Read).name(), (folder / "DATA.DAT").string());

	// Missing files: only Rewrite creates them.
	EXPECT_FALSE(opens(on_folder, "NEW.DAT", Mode::Read));
	// The two modes that must not create the file are tried before Rewrite, which does.
	EXPECT_FALSE(opens(on_folder, "NEW.DAT", Mode::ReadWrite));
	EXPECT_TRUE(opens(on_folder, "NEW.DAT", Mode::Rewrite));
	EXPECT_TRUE(fs::exists(folder / "NEW.DAT"));

	// The full name of a file inside the folder is accepted as it stands.
	EXPECT_TRUE(opens(on_folder, (folder / "DATA.DAT").string()));

	EXPECT_TRUE(on_folder.erase("NEW.DAT"));
	EXPECT_FALSE(fs::exists(folder / "NEW.DAT"));
	EXPECT_FALSE(on_folder.erase("NEW.DAT"));
}

TEST(LocalFSFileBundle, SetBasePathMovesLookupsButNotTheKeyFile) {
	TemporaryDirectory first, second;
	first.write("GAME.BAS", {1});
	second.write("OTHER.DAT", {3});

	LocalFSFileBundle bundle(first / "GAME.BAS");
	EXPECT_FALSE(opens(bundle, "OTHER.DAT"));
	bundle.set_base_path(second.root());
	EXPECT_TRUE(opens(bundle, "OTHER.DAT"));
	// The key file is a remembered name: it stays even though the second folder has no GAME.BAS.
	EXPECT_EQ(bundle.key_file(), fs::path("GAME.BAS"));
}

TEST(LocalFSFileBundle, NamesAreConfinedToTheFolder) {
	QuietLog quiet;
	TemporaryDirectory outside;
	const auto secret = outside.write("secret", {0x55});
	fs::create_directory(outside / "folder");
	// The bundle's folder sits inside another temporary one, so "../secret" names a file that
	// exists. Its refusal can't be put down to a missing file.
	const fs::path folder = outside / "folder";
	std::ofstream(folder / "inside.dat") << "x";
	fs::create_directory(folder / "sub");
	fs::create_symlink(secret, folder / "to_secret");
	fs::create_symlink(outside / "not_yet", folder / "dangling");
	fs::create_directory_symlink(outside.root(), folder / "to_outside");
	fs::create_symlink(folder / "inside.dat", folder / "to_inside");

	LocalFSFileBundle bundle(folder);
	// Names are judged by where they lead, not by how they look: "sub/../inside.dat" and a link to
	// a file inside pass, while a link or ".." that ends outside doesn't. The last name needs its
	// explicit length of 15 (10 + 1 + 4) to keep the embedded zero; a C call would stop there and
	// see the existing "inside.dat".
	const struct {
		std::string name;
		bool accepted;
	} cases[] = {
	    {"inside.dat", true},
	    {"sub/../inside.dat", true},
	    {"to_inside", true},
	    {"../secret", false},
	    {"sub/../../secret", false},
	    {secret.string(), false},
	    {"/etc/passwd", false},
	    {"to_secret", false},
	    {"to_outside/secret", false},
	    {"", false},
	    {".", false},
	    {"inside.dat\n", false},
	    {"in\x01side.dat", false},
	    {std::string("inside.dat\0.txt", 15), false},
	};
	for(const auto &test : cases) {
		EXPECT_EQ(opens(bundle, test.name), test.accepted) << test.name;
		// full_path() must agree with open(), so a caller that asks for the path gets no way
		// around the rule.
		EXPECT_EQ(bundle.full_path(test.name).has_value(), test.accepted) << test.name;
	}

	// Writing through a link whose target doesn't exist yet would create a file outside.
	EXPECT_FALSE(opens(bundle, "dangling", Mode::Rewrite));
	EXPECT_FALSE(fs::exists(outside / "not_yet"));

	EXPECT_FALSE(bundle.erase("../secret"));
	EXPECT_FALSE(bundle.erase(secret.string()));
	EXPECT_FALSE(bundle.erase("to_outside/secret"));
	EXPECT_TRUE(fs::exists(secret));
	// The contents are compared too, as a file that was emptied or rewritten would still exist.
	EXPECT_EQ(TemporaryDirectory::read(secret), std::vector<uint8_t>{0x55});
}

TEST(LocalFSFileBundle, BareAndRelativeNames) {
	QuietLog quiet;
	TemporaryDirectory folder;
	folder.write("GAME.BAS", {1});
	const auto previous = fs::current_path();
	// Makes GAME.BAS reachable through the working directory, so the refusals below show that the
	// bundle doesn't fall back to it.
	fs::current_path(folder.root());

	// A bare file name has no folder: rather than the process's working directory, nothing is reachable.
	LocalFSFileBundle bundle(fs::path("GAME.BAS"));
	EXPECT_EQ(bundle.key_file(), fs::path("GAME.BAS"));
	EXPECT_EQ(bundle.base_path(), fs::path());
	EXPECT_FALSE(opens(bundle, "GAME.BAS"));
	EXPECT_FALSE(opens(bundle, "NEW.DAT", Mode::Rewrite));
	EXPECT_FALSE(bundle.erase("GAME.BAS"));
	EXPECT_FALSE(fs::exists(folder / "NEW.DAT"));
	EXPECT_TRUE(fs::exists(folder / "GAME.BAS"));

	// A relative folder is as good as an absolute one, and so is a full name inside it.
	fs::create_directory(folder / "sub");
	folder.write("sub/DATA.DAT", {2});
	// sub holds no GAME.BAS; the path still serves to give the folder and the key file's name.
	LocalFSFileBundle relative(fs::path("sub/GAME.BAS"));
	EXPECT_TRUE(opens(relative, "DATA.DAT"));
	EXPECT_TRUE(opens(relative, (folder / "sub" / "DATA.DAT").string()));
	EXPECT_FALSE(opens(relative, "../GAME.BAS"));

	// The working directory belongs to the whole process, so it is put back for the tests that
	// follow.
	fs::current_path(previous);
}

TEST(LocalFSFileBundle, PermissionDelegateSeesAndCanStopEachOperation) {
	TemporaryDirectory folder;
	folder.write("KEEP.DAT", {1});

	struct Delegate : Storage::FileBundle::FileBundle::PermissionDelegate {
		std::vector<std::string> seen;
		bool refuse = false;
		void validate_open(Storage::FileBundle::FileBundle *, const std::string &path, Mode mode) override {
			// Noted before the refusal, so that stopped operations appear in the list as well.
			seen.push_back("open " + path + " " + std::to_string(int(mode)));
			if(refuse) throw std::runtime_error("refused");
		}
		void validate_erase(Storage::FileBundle::FileBundle *, const std::string &path) override {
			seen.push_back("erase " + path);
			if(refuse) throw std::runtime_error("refused");
		}
	} delegate;

	LocalFSFileBundle bundle(folder.root());
	bundle.set_permission_delegate(&delegate);
	EXPECT_TRUE(opens(bundle, "KEEP.DAT", Mode::ReadWrite));

	delegate.refuse = true;
	// The delegate's own exception reaches the caller, and the missing NEW.DAT below shows it was
	// asked before the file was created.
	EXPECT_THROW(bundle.open("NEW.DAT", Mode::Rewrite), std::runtime_error);
	EXPECT_THROW(bundle.erase("KEEP.DAT"), std::runtime_error);
	EXPECT_FALSE(fs::exists(folder / "NEW.DAT"));
	EXPECT_TRUE(fs::exists(folder / "KEEP.DAT"));

	const std::string base = folder.root().string();
	// The delegate gets full paths, not the names passed in. The digit is the mode's value, 0 for
	// ReadWrite and 2 for Rewrite, and the exact list shows one question per operation.
	EXPECT_EQ(delegate.seen, (std::vector<std::string>{"open " + base + "/KEEP.DAT 0", "open " + base + "/NEW.DAT 2",
	                                                   "erase " + base + "/KEEP.DAT"}));

	// refuse is still set, so the erase succeeds just because the delegate is no longer asked.
	bundle.set_permission_delegate(nullptr);
	EXPECT_TRUE(bundle.erase("KEEP.DAT"));
}
