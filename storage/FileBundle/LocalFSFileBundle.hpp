#pragma once

#include "storage/FileBundle/FileBundle.hpp"

namespace Storage::FileBundle {

// A bundle over one folder of the local file system. Names come from the emulated machine, so each
// is confined to the folder: names holding control characters, names that lead outside the folder
// lexically or once symbolic links are followed, and every name while the folder is empty, are refused.
class LocalFSFileBundle final : public FileBundle {
public:
	// On a folder, names are taken relative to it; on a file, relative to the file's folder, and the
	// file becomes the key file.
	explicit LocalFSFileBundle(const std::filesystem::path &path);

	std::optional<std::filesystem::path> key_file() override;
	FileHolder open(const std::string &name, FileHolder::FileMode mode) override;
	bool erase(const std::string &name) override;
	std::optional<std::filesystem::path> base_path() override;
	void set_base_path(const std::filesystem::path &path) override;
	void set_permission_delegate(PermissionDelegate *delegate) override;
	void no_op(bool) override {}

	// The full path of a name within the folder, or nothing when the name is refused.
	std::optional<std::filesystem::path> full_path(const std::string &name) const;

private:
	std::filesystem::path key_file_;
	std::filesystem::path base_path_;
	PermissionDelegate *permission_delegate_ = nullptr;
};

} // namespace Storage::FileBundle
