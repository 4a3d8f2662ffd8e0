#pragma once

#include "storage/disk/Track.hpp"

#include <memory>
#include <string>

namespace Storage::Disk {

// The size of drive a disk is made for.
enum class FormFactor { Unknown, FiveAndAQuarterInch, ThreeAndAHalfInch };

// A disk as drives see it: a source of tracks by address, and a sink for the tracks they write.
// Tracks are handed out shared; the drive reading one moves its read position.
class Disk {
public:
	virtual ~Disk() = default;

	// One past the last track position (an 80-track image answers HeadPosition(80), i.e. 320 quarters).
	virtual HeadPosition get_maximum_head_position() = 0;
	virtual int get_head_count() = 0;

	// Null outside the disk or where the image holds no track.
	virtual std::shared_ptr<Track> get_track_at_position(Track::Address address) = 0;

	// Stores a track a drive has written; later reads of the address answer it. Read-only disks ignore it.
	virtual void set_track_at_position(Track::Address address, const std::shared_ptr<Track> &track) = 0;

	// Writes stored tracks back to the image.
	virtual void flush_tracks() = 0;

	virtual bool get_is_read_only() = 0;

	// Whether the two addresses select different tracks; a drive asks on every step (new address first).
	virtual bool tracks_differ(Track::Address lhs, Track::Address rhs) = 0;

	// Whether this disk was opened from `file`.
	virtual bool represents(const std::string &file) = 0;

	// Whether any track has been stored since the disk was opened.
	virtual bool has_written() = 0;

	// Why write-backs failed since the last call, one reason a line; empty when none did. Write-backs
	// run away from the emulation thread, so their owner asks for this rather than being called.
	virtual std::string take_write_back_failures() { return {}; }

	// Returns once every write-back begun before the call has ended, failed or not; at once where none runs.
	virtual void wait_for_write_back() {}

	// The drive the disk is for, where its image tells: WOZ and MOOF files record it, and each sector
	// dump format holds one kind of disk. A machine with drives of both sizes places a disk by it.
	virtual FormFactor get_form_factor() { return FormFactor::Unknown; }
};

} // namespace Storage::Disk
