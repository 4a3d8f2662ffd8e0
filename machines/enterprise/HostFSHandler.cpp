#include "machines/enterprise/HostFSHandler.hpp"

#include "utility/Log.hpp"

#include <cstdio>
#include <filesystem>

using namespace Enterprise;

namespace {

void note_failure(const char *what) {
	static Log::Limiter limiter;
	if(limiter.allow()) Log::warning("Enterprise FILE device: %s", what);
}

} // namespace

std::vector<uint8_t> HostFSHandler::rom() {
	// A ROM extension declaring the device "FILE" and making it the default file device. Its entry points
	// are stubs around the trap sequence ED FE FE n, n being the function to serve; open and create go on
	// to ask EXOS for a channel buffer and, if refused, undo themselves with a close or destroy.
	return {
	    0x45, 0x58, 0x4f, 0x53, 0x5f, 0x52, 0x4f, 0x4d, 0x1b, 0x40, 0xc9, 0x00, 0x00, 0xfe, 0xff, 0x00, //
	    0x00, 0x00, 0x1d, 0x40, 0x00, 0x00, 0x04, 0x46, 0x49, 0x4c, 0x45, 0x0c, 0x00, 0x39, 0xc0, 0x3a, //
	    0xc0, 0x4b, 0xc0, 0x5c, 0xc0, 0x61, 0xc0, 0x66, 0xc0, 0x6b, 0xc0, 0x70, 0xc0, 0x75, 0xc0, 0x7a, //
	    0xc0, 0x7f, 0xc0, 0x84, 0xc0, 0x89, 0xc0, 0x95, 0xc0, 0xc9, 0x47, 0xed, 0xfe, 0xfe, 0x01, 0xcd, //
	    0x9a, 0xc0, 0xc8, 0x4f, 0x78, 0xed, 0xfe, 0xfe, 0x03, 0x79, 0xc9, 0x47, 0xed, 0xfe, 0xfe, 0x02, //
	    0xcd, 0x9a, 0xc0, 0xc8, 0x4f, 0x78, 0xed, 0xfe, 0xfe, 0x04, 0x79, 0xc9, 0xed, 0xfe, 0xfe, 0x03, //
	    0xc9, 0xed, 0xfe, 0xfe, 0x04, 0xc9, 0xed, 0xfe, 0xfe, 0x05, 0xc9, 0xed, 0xfe, 0xfe, 0x06, 0xc9, //
	    0xed, 0xfe, 0xfe, 0x07, 0xc9, 0xed, 0xfe, 0xfe, 0x08, 0xc9, 0xed, 0xfe, 0xfe, 0x09, 0xc9, 0xed, //
	    0xfe, 0xfe, 0x0a, 0xc9, 0xed, 0xfe, 0xfe, 0x0b, 0xc9, 0xed, 0xfe, 0xfe, 0x0c, 0x11, 0x16, 0xc0, //
	    0x0e, 0x01, 0xf7, 0x13, 0xc9, 0xed, 0xfe, 0xfe, 0x0d, 0xc9, 0xa7, 0xc0, 0xc5, 0x78, 0x01, 0x00, //
	    0x00, 0x11, 0x01, 0x00, 0xf7, 0x1b, 0xc1, 0xa7, 0xc9,
	};
}

void HostFSHandler::set_file_bundle(std::shared_ptr<Storage::FileBundle::FileBundle> bundle) {
	bundle_ = std::move(bundle);
	if(bundle_) bundle_->no_op(true);
}

HostFSHandler::Channel *HostFSHandler::channel(uint8_t number) {
	const auto found = channels_.find(number);
	return found == channels_.end() ? nullptr : found->second.get();
}

std::string HostFSHandler::read_name(uint16_t &de) {
	const uint8_t length = accessor_.hostfs_read(de++);
	std::string name;
	for(int c = 0; c < length; ++c)
		name.push_back(char(accessor_.hostfs_read(de++)));
	return name;
}

bool HostFSHandler::names_key_file(const std::string &name) const {
	const auto key_file = bundle_->key_file();
	const auto folder = bundle_->base_path();
	if(!key_file || !folder) return false;

	// By what the file system says the two names reach, so that another spelling of the name (a path
	// through a subfolder and back, a link, or other capitals where the file system ignores them) counts.
	// A name that reaches nothing, or that the bundle would refuse anyway, is not the key file.
	std::error_code error;
	const bool same = std::filesystem::equivalent(*folder / name, *folder / *key_file, error);
	return same && !error;
}

void HostFSHandler::open(uint8_t &a, uint16_t &de, bool create) {
	if(a == 0xff) {
		a = NoSuchChannel;
		return;
	}
	std::string name = read_name(de);

	// A channel number already in use keeps its file; nothing else is opened, and above all no file is
	// created over.
	if(channel(a)) {
		a = OK;
		return;
	}
	if(!bundle_) {
		a = CantOpen;
		return;
	}

	// An empty name stands for the file the folder was mounted through, for reading it. That file, the
	// user's own program, is never created over, however it is named: creating would empty it.
	bool is_key_file = false;
	if(name.empty()) {
		if(const auto key_file = bundle_->key_file(); key_file && !create) {
			name = key_file->string();
			is_key_file = true;
		}
	} else {
		is_key_file = names_key_file(name);
	}
	if(is_key_file && create) {
		note_failure("a program asked to create over the file it was loaded from");
		a = CantOpen;
		return;
	}

	const auto attempt = [&](Storage::FileHolder::FileMode mode) {
		channels_[a] = std::make_unique<Channel>([&] { return bundle_->open(name, mode); }, is_key_file, create);
	};
	try {
		if(create) {
			attempt(Storage::FileHolder::FileMode::Rewrite);
		} else {
			try {
				attempt(Storage::FileHolder::FileMode::ReadWrite);
			} catch(const Storage::FileHolder::Error &) {
				attempt(Storage::FileHolder::FileMode::Read);
			}
		}
		a = OK;
	} catch(...) {
		channels_.erase(a);
		a = CantOpen;
	}
}

void HostFSHandler::perform(uint8_t function, uint8_t &a, uint16_t &bc, uint16_t &de) {
	// Runs inside a bus cycle: nothing may leave it by exception.
	try {
		switch(function) {
		case 0:  // Interrupt.
		case 13: // Buffer moved.
			a = OK;
			return;
		case 1:
		case 2:
			open(a, de, function == 2);
			return;
		case 11: // Special function.
			a = NoSpecialFunctions;
			return;
		case 12: // Initialisation.
			channels_.clear();
			a = OK;
			return;
		default:
			break;
		}

		Channel *const open_channel = channel(a);
		if(!open_channel) {
			a = NoSuchChannel;
			return;
		}
		auto &file = open_channel->file;
		// A file that could only be opened for reading is not written to.
		const bool writable = !file.get_is_known_read_only();

		switch(function) {
		case 3: // Close.
			channels_.erase(a);
			a = OK;
			break;

		case 4: { // Destroy.
			const std::string name = file.name();
			const bool is_key_file = open_channel->is_key_file;
			channels_.erase(a);
			// The user's own program is closed but never erased.
			a = (!is_key_file && bundle_ && bundle_->erase(name)) ? OK : CantOpen;
		} break;

		case 5: { // Read character.
			const uint8_t value = file.get8();
			if(file.eof()) {
				a = EndOfFile;
			} else {
				bc = uint16_t((bc & 0x00ff) | (value << 8));
				a = OK;
			}
		} break;

		case 6: // Read block.
			a = OK;
			while(bc) {
				const uint8_t value = file.get8();
				if(file.eof()) {
					a = EndOfFile;
					break;
				}
				accessor_.hostfs_user_write(de, value);
				++de;
				--bc;
			}
			break;

		case 7: // Write character.
			a = (writable && file.put8(uint8_t(bc >> 8))) ? OK : EndOfFile;
			break;

		case 8: // Write block.
			a = OK;
			while(bc) {
				if(!writable || !file.put8(accessor_.hostfs_user_read(de))) {
					a = EndOfFile;
					break;
				}
				++de;
				--bc;
			}
			break;

		case 9: // Read channel status.
			a = file.eof() ? 0xff : OK;
			break;

		case 10: { // Set channel status.
			const uint8_t flags = uint8_t(bc);
			if(flags & 0x04) {
				a = BadFlags;
				break;
			}
			if(flags & 0x01) {
				uint32_t position = 0;
				for(int c = 0; c < 4; ++c)
					position |= uint32_t(accessor_.hostfs_user_read(uint16_t(de + c))) << (c * 8);
				if(!file.seek(long(position), SEEK_SET)) {
					a = EndOfFile;
					break;
				}
			}
			bc = uint16_t((bc & 0xff00) | 3);
			const auto position = uint32_t(file.tell());
			const uint32_t size = open_channel->size;
			for(int c = 0; c < 4; ++c) {
				accessor_.hostfs_user_write(uint16_t(de + c), uint8_t(position >> (c * 8)));
				accessor_.hostfs_user_write(uint16_t(de + 4 + c), uint8_t(size >> (c * 8)));
			}
			a = OK;
		} break;

		default: {
			static Log::HardwareNote unimplemented(Log::Hardware::Unimplemented, "Enterprise");
			unimplemented("FILE device function %d with A:%02x BC:%04x DE:%04x", function, a, bc, de);
		} break;
		}
	} catch(...) {
		note_failure("a host file operation failed");
		a = CantOpen;
	}
}
