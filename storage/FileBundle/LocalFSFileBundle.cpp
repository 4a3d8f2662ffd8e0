#include "storage/FileBundle/LocalFSFileBundle.hpp"

#include "utility/Log.hpp"

using namespace Storage::FileBundle;
namespace fs = std::filesystem;

namespace {

bool has_control_character(const std::string &name) {
	for(const char c : name) {
		const auto byte = uint8_t(c);
		if(byte < 0x20 || byte == 0x7f) return true;
	}
	return false;
}

// True when path lies strictly below folder, comparing element by element.
bool is_strictly_inside(const fs::path &path, const fs::path &folder) {
	auto path_element = path.begin();
	for(auto folder_element = folder.begin(); folder_element != folder.end(); ++folder_element) {
		// A trailing separator leaves an empty final element, which stands for nothing.
		if(folder_element->empty() && std::next(folder_element) == folder.end()) break;
		if(path_element == path.end() || *path_element != *folder_element) return false;
		++path_element;
	}
	for(; path_element != path.end(); ++path_element) {
		if(!path_element->empty()) return true;
	}
	return false;
}

// Where the kernel would end up opening path: every symbolic link followed, including a final one
// whose target does not exist yet (opening it for writing would create the target). Empty when the
// links go round in circles or can't be read.
fs::path resolved(const fs::path &path) {
	std::error_code error;
	fs::path result = fs::weakly_canonical(path, error);
	if(error) return {};

	// Bounded as the kernel bounds link chains.
	for(int hop = 0; hop < 40; hop++) {
		const auto status = fs::symlink_status(result, error);
		if(error || !fs::is_symlink(status)) return result;

		fs::path target = fs::read_symlink(result, error);
		if(error) return {};
		if(target.is_relative()) target = result.parent_path() / target;
		result = fs::weakly_canonical(target, error);
		if(error) return {};
	}
	return {};
}

void refuse(const std::string &name, const char *reason) {
	static Log::Limiter limiter;
	if(limiter.allow()) Log::warning("File bundle refused \"%.64s\": %s", name.c_str(), reason);
}

} // namespace

LocalFSFileBundle::LocalFSFileBundle(const fs::path &path) {
	std::error_code error;
	if(fs::is_directory(path, error)) {
		set_base_path(path);
	} else {
		set_base_path(path.parent_path());
		key_file_ = path.filename();
	}
}

std::optional<fs::path> LocalFSFileBundle::key_file() {
	if(key_file_.empty()) return std::nullopt;
	return key_file_;
}

std::optional<fs::path> LocalFSFileBundle::base_path() { return base_path_; }

void LocalFSFileBundle::set_base_path(const fs::path &path) { base_path_ = path; }

void LocalFSFileBundle::set_permission_delegate(PermissionDelegate *delegate) { permission_delegate_ = delegate; }

std::optional<fs::path> LocalFSFileBundle::full_path(const std::string &name) const {
	// Names arrive from the emulated machine.
	if(name.empty()) {
		refuse(name, "empty name");
		return std::nullopt;
	}
	if(has_control_character(name)) {
		refuse(name, "control character in name");
		return std::nullopt;
	}

	// With no folder, names would otherwise land in whatever the process's working directory is.
	if(base_path_.empty()) {
		refuse(name, "no folder");
		return std::nullopt;
	}

	const fs::path name_path(name);
	const fs::path full = name_path.has_root_directory() ? name_path : base_path_ / name_path;

	std::error_code error;
	const fs::path absolute_full = fs::absolute(full, error).lexically_normal();
	const fs::path absolute_base = fs::absolute(base_path_, error).lexically_normal();
	if(error || !is_strictly_inside(absolute_full, absolute_base)) {
		refuse(name, "outside the folder");
		return std::nullopt;
	}

	const fs::path real_folder = resolved(base_path_);
	const fs::path real_full = resolved(full);
	if(real_folder.empty() || real_full.empty() || !is_strictly_inside(real_full, real_folder)) {
		refuse(name, "resolves outside the folder");
		return std::nullopt;
	}

	return full;
}

Storage::FileHolder LocalFSFileBundle::open(const std::string &name, FileHolder::FileMode mode) {
	const auto full = full_path(name);
	if(!full) throw FileHolder::Error::CantOpen;

	if(permission_delegate_) permission_delegate_->validate_open(this, full->string(), mode);
	return FileHolder(full->string(), mode);
}

bool LocalFSFileBundle::erase(const std::string &name) {
	const auto full = full_path(name);
	if(!full) return false;

	if(permission_delegate_) permission_delegate_->validate_erase(this, full->string());
	return std::remove(full->c_str()) == 0;
}
