#pragma once

#include "storage/FileBundle/FileBundle.hpp"

#include <memory>

namespace Storage::FileBundle {

// A bundle through which files can be read but nothing written, created or erased: what a bundle mounted
// read-only hands the emulated machine. Opening for reading and writing opens for reading only.
class ReadOnlyFileBundle final : public FileBundle {
public:
	explicit ReadOnlyFileBundle(std::shared_ptr<FileBundle> bundle) : bundle_(std::move(bundle)) {}

	std::optional<std::filesystem::path> key_file() override { return bundle_->key_file(); }
	FileHolder open(const std::string &name, FileHolder::FileMode mode) override {
		if(mode == FileHolder::FileMode::Rewrite) throw FileHolder::Error::CantOpen;
		return bundle_->open(name, FileHolder::FileMode::Read);
	}
	bool erase(const std::string &) override { return false; }
	std::optional<std::filesystem::path> base_path() override { return bundle_->base_path(); }
	void set_base_path(const std::filesystem::path &path) override { bundle_->set_base_path(path); }
	void set_permission_delegate(PermissionDelegate *delegate) override { bundle_->set_permission_delegate(delegate); }
	void no_op(bool value) override { bundle_->no_op(value); }

private:
	std::shared_ptr<FileBundle> bundle_;
};

} // namespace Storage::FileBundle
