#pragma once

// The host file system: an EXOS device, "FILE", whose calls are served from a folder of the host.
//
// A small ROM declares the device to EXOS; each of its entry points holds a trap sequence that the
// machine turns into a call of `perform` with the Z80's A, BC and DE. Every name arriving here comes
// from the emulated program, so every file is reached through the bundle, which confines names to its
// folder; this class adds that the file the bundle was mounted on (the user's own program) can be read,
// through an empty name or its own, but never created over or erased.

#include "storage/FileBundle/FileBundle.hpp"
#include "storage/FileHolder.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Enterprise {

class HostFSHandler {
public:
	struct MemoryAccessor {
		virtual ~MemoryAccessor() = default;
		// Through the processor's current paging.
		virtual uint8_t hostfs_read(uint16_t address) = 0;
		// Through the caller's paging, as EXOS keeps it at 0xbffc-0xbfff while it runs a device.
		virtual uint8_t hostfs_user_read(uint16_t address) = 0;
		virtual void hostfs_user_write(uint16_t address, uint8_t value) = 0;
	};

	explicit HostFSHandler(MemoryAccessor &accessor) : accessor_(accessor) {}

	void set_file_bundle(std::shared_ptr<Storage::FileBundle::FileBundle> bundle);

	// Serves function `function` with the registers as they stand at the trap; they are written back after.
	void perform(uint8_t function, uint8_t &a, uint16_t &bc, uint16_t &de);

	// The device ROM, before its trap sequences are patched.
	static std::vector<uint8_t> rom();

	// EXOS status codes.
	enum Status : uint8_t {
		OK = 0x00,
		CantOpen = 0xe3,
		EndOfFile = 0xe4,
		BadFlags = 0xe7,
		NoSpecialFunctions = 0xea,
		NoSuchChannel = 0xfb,
	};

private:
	struct Channel {
		template <typename Opener>
		Channel(Opener &&opener, bool key_file, bool created)
		    : file(opener()), is_key_file(key_file), size(created ? 0 : uint32_t(file.stats().st_size)) {}
		Storage::FileHolder file;
		bool is_key_file; // The file the bundle was mounted on, by whatever name it was opened.
		uint32_t size;    // As opened; a created file starts empty, whatever it held before.
	};

	MemoryAccessor &accessor_;
	std::shared_ptr<Storage::FileBundle::FileBundle> bundle_;
	std::unordered_map<uint8_t, std::unique_ptr<Channel>> channels_;

	std::string read_name(uint16_t &de);
	// Whether a name from the machine reaches the file the bundle was mounted on.
	bool names_key_file(const std::string &name) const;
	void open(uint8_t &a, uint16_t &de, bool create);
	Channel *channel(uint8_t number);
};

} // namespace Enterprise
