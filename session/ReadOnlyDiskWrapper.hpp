#pragma once

// Views of a disk that the session hands to machines in place of the disk itself.

#include "storage/disk/Disk.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace vy_brm {

// A disk that must not change: every read goes to the wrapped disk, every write is dropped, and it says
// it is read-only so that drives show the write-protect tab.
class ReadOnlyDiskWrapper final : public Storage::Disk::Disk {
public:
	explicit ReadOnlyDiskWrapper(std::shared_ptr<Storage::Disk::Disk> disk) : disk(std::move(disk)) {}

	Storage::Disk::HeadPosition get_maximum_head_position() override { return disk->get_maximum_head_position(); }
	int get_head_count() override { return disk->get_head_count(); }
	std::shared_ptr<Storage::Disk::Track> get_track_at_position(Storage::Disk::Track::Address address) override {
		return disk->get_track_at_position(address);
	}
	void set_track_at_position(Storage::Disk::Track::Address, const std::shared_ptr<Storage::Disk::Track> &) override {}
	void flush_tracks() override {}
	bool get_is_read_only() override { return true; }
	bool tracks_differ(Storage::Disk::Track::Address lhs, Storage::Disk::Track::Address rhs) override {
		return disk->tracks_differ(lhs, rhs);
	}
	bool represents(const std::string &file) override { return disk->represents(file); }
	bool has_written() override { return false; }
	Storage::Disk::FormFactor get_form_factor() override { return disk->get_form_factor(); }

	std::shared_ptr<Storage::Disk::Disk> disk;
};

// A disk that its bay can take back. Once detached (the user ejected it) the machine's drive holds an
// empty surface: nothing more is read from or written to the image, whose pending writes are written
// back as it is let go; why any of that failed stays with the link for the session to take. The session
// holds the machine's lock whenever it detaches, but a drive may be driven from a worker, so the link is
// guarded.
class BayDiskLink final : public Storage::Disk::Disk {
public:
	explicit BayDiskLink(std::shared_ptr<Storage::Disk::Disk> disk) : disk_(std::move(disk)) {}

	void detach() {
		std::shared_ptr<Storage::Disk::Disk> released;
		{
			std::lock_guard lock(lock_);
			released = std::move(disk_);
		}
		if(!released) return;
		released->flush_tracks();
		released->wait_for_write_back();
		std::string failures = released->take_write_back_failures();
		std::lock_guard lock(lock_);
		if(!failures.empty()) detached_failures_ += (detached_failures_.empty() ? "" : "\n") + failures;
	}

	Storage::Disk::HeadPosition get_maximum_head_position() override {
		const auto disk = current();
		return disk ? disk->get_maximum_head_position() : Storage::Disk::HeadPosition(0);
	}
	int get_head_count() override {
		const auto disk = current();
		return disk ? disk->get_head_count() : 1;
	}
	std::shared_ptr<Storage::Disk::Track> get_track_at_position(Storage::Disk::Track::Address address) override {
		const auto disk = current();
		return disk ? disk->get_track_at_position(address) : nullptr;
	}
	void set_track_at_position(Storage::Disk::Track::Address address,
	                           const std::shared_ptr<Storage::Disk::Track> &track) override {
		if(const auto disk = current()) disk->set_track_at_position(address, track);
	}
	void flush_tracks() override {
		if(const auto disk = current()) disk->flush_tracks();
	}
	bool get_is_read_only() override {
		const auto disk = current();
		return disk ? disk->get_is_read_only() : true;
	}
	bool tracks_differ(Storage::Disk::Track::Address lhs, Storage::Disk::Track::Address rhs) override {
		const auto disk = current();
		return disk ? disk->tracks_differ(lhs, rhs) : false;
	}
	bool represents(const std::string &file) override {
		const auto disk = current();
		return disk && disk->represents(file);
	}
	bool has_written() override {
		const auto disk = current();
		return disk && disk->has_written();
	}
	std::string take_write_back_failures() override {
		std::string failures;
		{
			std::lock_guard lock(lock_);
			failures.swap(detached_failures_);
		}
		const auto disk = current();
		const std::string current_failures = disk ? disk->take_write_back_failures() : std::string();
		if(!current_failures.empty()) failures += (failures.empty() ? "" : "\n") + current_failures;
		return failures;
	}
	void wait_for_write_back() override {
		if(const auto disk = current()) disk->wait_for_write_back();
	}
	Storage::Disk::FormFactor get_form_factor() override {
		const auto disk = current();
		return disk ? disk->get_form_factor() : Storage::Disk::FormFactor::Unknown;
	}

private:
	std::shared_ptr<Storage::Disk::Disk> current() {
		std::lock_guard lock(lock_);
		return disk_;
	}

	std::mutex lock_;
	std::shared_ptr<Storage::Disk::Disk> disk_;
	std::string detached_failures_;
};

} // namespace vy_brm
