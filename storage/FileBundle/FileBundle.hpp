#pragma once

#include "storage/FileHolder.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace Storage::FileBundle {

// A set of host files that an emulated machine opens, creates and erases by name, relative to one
// folder, in place of a disk or tape image.
class FileBundle {
public:
	// Told of every file operation before it happens; may throw to stop it.
	struct PermissionDelegate {
		virtual ~PermissionDelegate() = default;
		virtual void validate_open(FileBundle *bundle, const std::string &path, FileHolder::FileMode mode) = 0;
		virtual void validate_erase(FileBundle *bundle, const std::string &path) = 0;
	};

	virtual ~FileBundle() = default;

	// The file the bundle was opened on, if it was opened on a file rather than a folder.
	virtual std::optional<std::filesystem::path> key_file() = 0;

	// Throws FileHolder::Error::CantOpen when the name is refused or the file can't be opened.
	virtual FileHolder open(const std::string &name, FileHolder::FileMode mode) = 0;

	// True when the file was removed.
	virtual bool erase(const std::string &name) = 0;

	virtual std::optional<std::filesystem::path> base_path() = 0;
	virtual void set_base_path(const std::filesystem::path &path) = 0;
	virtual void set_permission_delegate(PermissionDelegate *delegate) = 0;

	// The Enterprise calls this on taking a bundle; a local bundle has nothing to do.
	virtual void no_op(bool) = 0;
};

} // namespace Storage::FileBundle
