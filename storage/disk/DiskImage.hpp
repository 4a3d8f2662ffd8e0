#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/disk/Disk.hpp"
#include "utility/Log.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace Storage::Disk {

// The base of every disk image format. A format offers, without virtual dispatch:
//
//	HeadPosition get_maximum_head_position();
//	int get_head_count();
//	std::unique_ptr<Track> get_track_at_position(Track::Address);
//	bool get_is_read_only();
//	bool represents(const std::string &);
//
// and optionally
//
//	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &);  // Write-back, on a worker.
//	std::string image_path();   // The file set_tracks writes; lets a failed write-back be undone.
//	Track::Address whole_track_address(Track::Address);   // For formats holding whole tracks only.
//	bool tracks_differ(Track::Address, Track::Address);
//	TargetPlatform::IntType target_platforms();
//	FormFactor form_factor();
//
// set_tracks reports a failed write by throwing; the holder then puts the file back as it was.
class DiskImage {
public:
	virtual ~DiskImage() = default;
};

class DiskImageHolderBase : public Disk {
protected:
	using TrackMap = std::map<Track::Address, std::unique_ptr<Track>>;

	// Addresses stored since the last flush; each also has an entry in cached_tracks_.
	std::set<Track::Address> unwritten_tracks_;
	std::map<Track::Address, std::shared_ptr<Track>> cached_tracks_;
	std::unique_ptr<Concurrency::AsyncTaskQueue<true, true, void>> update_queue_;

	// Copies of the tracks stored since the last flush, emptying the list of them.
	std::shared_ptr<TrackMap> take_unwritten_tracks();

	// Runs a format's write-back so that a failure leaves the image as it was: the file named by
	// path (if any) is copied aside first and copied back if the write-back throws. A write-back that
	// stored what it could and throws WriteBackIncomplete keeps what it stored. Every failure is kept
	// for take_write_back_failures.
	void write_back(const std::string &path, const std::function<void()> &write);

public:
	std::string take_write_back_failures() override;

private:
	std::mutex failures_lock_;
	std::string failures_;
};

// Thrown by a format that saved all it could of a write-back but had to leave some of it out.
struct WriteBackIncomplete : public std::runtime_error {
	using std::runtime_error::runtime_error;
};

// Turns a disk image format into a disk: tracks are built from the image once and then cached;
// tracks written by a drive replace them and are handed, as copies, to the format's write-back on a
// worker thread whenever the disk is flushed. Encoding and file output never run on the emulation thread.
template <typename T> class DiskImageHolder final : public DiskImageHolderBase {
public:
	template <typename... Args> explicit DiskImageHolder(Args &&...args) : disk_image_(std::forward<Args>(args)...) {}

	~DiskImageHolder() override {
		// Every write-back refers to disk_image_; let them all finish before it goes.
		if(update_queue_) update_queue_->lock_flush();
	}

	HeadPosition get_maximum_head_position() override { return disk_image_.get_maximum_head_position(); }
	int get_head_count() override { return disk_image_.get_head_count(); }
	bool get_is_read_only() override { return disk_image_.get_is_read_only(); }
	bool represents(const std::string &file) override { return disk_image_.represents(file); }
	bool has_written() override { return has_been_written_; }
	void wait_for_write_back() override {
		if(update_queue_) update_queue_->lock_flush();
	}

	bool tracks_differ(Track::Address lhs, Track::Address rhs) override {
		if constexpr(requires(T & image) { image.tracks_differ(lhs, rhs); }) {
			return disk_image_.tracks_differ(lhs, rhs);
		} else {
			return lhs != rhs;
		}
	}

	FormFactor get_form_factor() override {
		if constexpr(requires(T & image) { image.form_factor(); }) {
			return disk_image_.form_factor();
		} else {
			return FormFactor::Unknown;
		}
	}

	// The platforms the image suits: every one, unless the format can tell.
	TargetPlatform::IntType target_platforms() {
		if constexpr(requires(T & image) { image.target_platforms(); }) {
			return disk_image_.target_platforms();
		} else {
			return ~TargetPlatform::IntType(0);
		}
	}

	std::shared_ptr<Track> get_track_at_position(Track::Address address) override {
		if(address.head < 0 || address.head >= get_head_count()) return nullptr;
		if(address.position < HeadPosition() || address.position >= get_maximum_head_position()) return nullptr;

		if constexpr(requires(T & image) { image.whole_track_address(address); }) {
			address = disk_image_.whole_track_address(address);
		}

		const auto cached = cached_tracks_.find(address);
		if(cached != cached_tracks_.end()) return cached->second;

		std::shared_ptr<Track> track = disk_image_.get_track_at_position(address);
		if(!track) return nullptr;
		cached_tracks_[address] = track;
		return track;
	}

	void set_track_at_position(Track::Address address, const std::shared_ptr<Track> &track) override {
		if(disk_image_.get_is_read_only()) return;

		// A format of whole tracks stores a write between tracks as its track, and reads that position
		// from there: the store goes to the same place, or what was written would never read back.
		if constexpr(requires(T & image) { image.whole_track_address(address); }) {
			address = disk_image_.whole_track_address(address);
		}

		has_been_written_ = true;
		unwritten_tracks_.insert(address);
		cached_tracks_[address] = track;
	}

	void flush_tracks() override {
		if(unwritten_tracks_.empty()) return;
		const auto tracks = take_unwritten_tracks();

		if constexpr(requires(T & image, const TrackMap &map) { image.set_tracks(map); }) {
			if(!update_queue_) update_queue_ = std::make_unique<Concurrency::AsyncTaskQueue<true, true, void>>();

			// The closure holds the format, not the holder: if it held the holder, the last reference
			// could be dropped on the worker, whose destructor would then wait on its own thread.
			// The holder's destructor flushes the queue, so the format outlives every closure.
			T *const image = &disk_image_;
			std::string path;
			if constexpr(requires(T & format) { format.image_path(); }) {
				path = disk_image_.image_path();
			}
			// The holder itself is reached only to note a failure; its destructor waits for this closure.
			update_queue_->enqueue([this, image, tracks, path = std::move(path)] {
				write_back(path, [&] { image->set_tracks(*tracks); });
			});
		}
	}

private:
	T disk_image_;
	bool has_been_written_ = false;
};

} // namespace Storage::Disk
