#include "storage/disk/DiskImage.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <unistd.h>

using namespace Storage::Disk;
namespace fs = std::filesystem;

std::shared_ptr<DiskImageHolderBase::TrackMap> DiskImageHolderBase::take_unwritten_tracks() {
	auto tracks = std::make_shared<TrackMap>();
	for(const auto &address : unwritten_tracks_) {
		tracks->emplace(address, cached_tracks_[address]->clone());
	}
	unwritten_tracks_.clear();
	return tracks;
}

namespace {

// A copy of an image file, kept aside while a write-back runs.
class Snapshot {
public:
	explicit Snapshot(const std::string &path) : original_(path) {
		std::error_code error;
		char name[] = "vybrm-write-back-XXXXXX";
		const fs::path pattern = fs::temp_directory_path(error) / name;
		std::string buffer = pattern.string();
		const int descriptor = mkstemp(buffer.data());
		if(descriptor < 0) return;
		close(descriptor);
		copy_ = buffer;

		if(!fs::copy_file(original_, copy_, fs::copy_options::overwrite_existing, error)) {
			fs::remove(copy_, error);
			copy_.clear();
		}
	}
	~Snapshot() {
		std::error_code error;
		if(!copy_.empty()) fs::remove(copy_, error);
	}

	bool is_taken() const { return !copy_.empty(); }

	// Copies the saved contents back over the original, in place, so that anyone holding the file
	// open keeps a valid handle on it.
	bool restore() const {
		std::error_code error;
		return fs::copy_file(copy_, original_, fs::copy_options::overwrite_existing, error) && !error;
	}

private:
	fs::path original_;
	fs::path copy_;
};

} // namespace

void DiskImageHolderBase::write_back(const std::string &path, const std::function<void()> &write) {
	// Flushes follow the emulated drive's motor, so a failing medium could otherwise fill the log.
	static Log::Limiter limiter(32);

	const auto note = [&](const std::string &reason) {
		if(limiter.allow()) Log::error("Disk write-back failed: %s", reason.c_str());
		std::lock_guard lock(failures_lock_);
		// Kept for the owner to collect; a run of failures while nobody asks keeps only the first few.
		if(std::count(failures_.begin(), failures_.end(), '\n') < 8) failures_ += reason + "\n";
	};

	std::optional<Snapshot> snapshot;
	if(!path.empty()) {
		snapshot.emplace(path);
		if(!snapshot->is_taken()) {
			note("no room to keep the old contents of " + path + ", so it was not written");
			return;
		}
	}

	const auto fail = [&](const std::string &reason) {
		note(reason);
		if(snapshot && !snapshot->restore()) note("couldn't restore " + path + " after a failed write");
	};
	try {
		write();
	} catch(const WriteBackIncomplete &incomplete) {
		note(incomplete.what());
	} catch(const std::exception &exception) {
		fail(exception.what());
	} catch(...) {
		fail("unknown error");
	}
}

std::string DiskImageHolderBase::take_write_back_failures() {
	std::lock_guard lock(failures_lock_);
	std::string failures;
	failures.swap(failures_);
	if(!failures.empty() && failures.back() == '\n') failures.pop_back();
	return failures;
}
