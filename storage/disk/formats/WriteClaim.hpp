#pragma once

#include <mutex>

namespace Storage::Disk {

// One image file opened under several formats at once (a ".dsk" file that is both a CoCo dump and a
// FAT12 disk, say) is written back by at most one of them. The readings are guesses: a machine that
// writes its own format through a reading of the wrong geometry would otherwise have its tracks
// decoded under that geometry and stored over the user's sectors.
//
// While only one format accepted the file, its writes are never refused. When several did, the first
// reading to write back a track that decodes under its own geometry owns the file from then on; a
// write-back from any other reading is refused, and the file keeps what it held.
class WriteClaim {
public:
	// How many readings of the file share this claim; the gatherer sets it once all have been tried.
	void set_readers(int count) {
		std::lock_guard lock(mutex_);
		readers_ = count;
	}

	// Whether `reader` may write; fits says whether what it is about to write decodes under its geometry.
	bool allow(const void *reader, bool fits) {
		std::lock_guard lock(mutex_);
		if(readers_ <= 1) return true;
		if(owner_) return owner_ == reader;
		if(!fits) return false;
		owner_ = reader;
		return true;
	}

private:
	std::mutex mutex_;
	int readers_ = 1;
	const void *owner_ = nullptr;
};

} // namespace Storage::Disk
