#pragma once

// A machine family that exists only in the tests: a PAL raster of known colours through a real CRT, a
// known tone through a real pull speaker, and records of everything the session does to it (input,
// media, options, resets, speed). The factory builds it through its test hook, so the whole session,
// from the exported tables down, is exercised without any real machine.

#include "analyser/Machines.hpp"
#include "analyser/static/Media.hpp"
#include "inputs/Keyboard.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/MachineForTarget.hpp"
#include "machines/MediaTarget.hpp"
#include "session/SessionMediaSource.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/tape/Tape.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SessionTest {

// The raster: lines 20 to 299 carry 64 samples each, the left half red and the right half blue.
constexpr int LineLength = 1024;
constexpr int LinesPerField = 312;
constexpr double FieldRate = 50.0;
constexpr double ClockRate = LineLength * LinesPerField * FieldRate;
// The tone: a square wave on the left, its inverse on the right.
constexpr double ToneFrequency = 1000.0;
constexpr int AudioDivider = 64;

// What the tests see of the machines built while it is installed. Fields are read after the session
// calls that changed them have returned, so one lock suffices.
struct Probe {
	std::mutex lock;

	// Construction.
	int constructed = 0;
	int destroyed = 0;
	bool needs_rom = false;            // ask for the 48K Spectrum ROM and fail without it
	bool throw_in_constructor = false; // throw a standard exception from the constructor
	size_t joystick_count = 1;
	std::vector<uint8_t> rom;                 // the image the fetcher gave
	std::map<std::string, int> target_fields; // the target's bool, int and enum fields by key
	size_t target_disks = 0;
	std::vector<std::shared_ptr<Storage::Disk::Disk>> target_disk_list;
	Analyser::Static::Media target_media;

	// Running.
	uint64_t cycles = 0;
	double speed_multiplier = 0.0;
	int soft_resets = 0;
	bool speaker_has_delegate = false;
	MachineTypes::NamedKeys named_keys; // what the machine's keyboard names the keys hosts ask for by purpose

	// Input, as text: "key 45 1", "joy 0 up 1", "axis 0 h 0.5", "mouse 3 -2", "button 1 1", ...
	std::vector<std::string> events;

	// Activity the machine reports on its next run, in order, after its own drive motor: a light (or with
	// `motor` a drive's motor) by name.
	struct ActivityReport {
		std::string name;
		bool motor;
		bool on;
	};
	std::vector<ActivityReport> activity;

	// Media and options.
	std::vector<Analyser::Static::Media> inserted;
	std::vector<MachineTypes::MediaSlot> ejected;
	std::map<std::string, int> options_set; // field -> value of the last set_options
	int set_options_calls = 0;
};

// Installs the test machine as `family`'s constructor for the probe's lifetime.
class Installation {
public:
	Installation(Analyser::Machine family, Probe &probe);

private:
	Machine::Testing::ScopedConstructor scoped_;
};

// A disk that counts the reads and writes that reach it and whether it was flushed.
class CountingDisk final : public Storage::Disk::Disk {
public:
	explicit CountingDisk(std::string file, bool read_only = false) : file_(std::move(file)), read_only_(read_only) {}

	Storage::Disk::HeadPosition get_maximum_head_position() override { return Storage::Disk::HeadPosition(40); }
	int get_head_count() override { return 1; }
	std::shared_ptr<Storage::Disk::Track> get_track_at_position(Storage::Disk::Track::Address) override {
		++reads;
		return nullptr;
	}
	void set_track_at_position(Storage::Disk::Track::Address, const std::shared_ptr<Storage::Disk::Track> &) override {
		++writes;
	}
	void flush_tracks() override { ++flushes; }
	bool get_is_read_only() override { return read_only_; }
	bool tracks_differ(Storage::Disk::Track::Address, Storage::Disk::Track::Address) override { return true; }
	bool represents(const std::string &file) override { return file == file_; }
	bool has_written() override { return writes > 0; }

	std::atomic<int> reads = 0, writes = 0, flushes = 0;

private:
	std::string file_;
	bool read_only_;
};

// A tape of silence.
class SilentTape final : public Storage::Tape::Tape {
public:
	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override;
};

// Answers every existing path with one medium per call, of the kind its extension names: a tape for
// ".tap", a cartridge for ".col" and ".rom", and otherwise a CountingDisk, remembered by path. Installs
// itself as the session's media reader for its lifetime.
class DiskReader {
public:
	DiskReader();
	~DiskReader();

	std::vector<std::shared_ptr<CountingDisk>> disks_for(const std::string &path);

private:
	std::mutex lock_;
	std::map<std::string, std::vector<std::shared_ptr<CountingDisk>>> made_;
	vy_brm::Testing::MediaReader previous_;
};

} // namespace SessionTest
