#pragma once

// Typing text into a session by pressing its keys, as a person at the machine's keyboard would: the
// schedule of which keys go down and come up in which frame. The harness types --type this way; tests
// drive a session through the same code.
//
// Each character's keys are asked for just before they go down, so that they suit the machine as it
// stands (its caps lock, say). They are held for a few frames, then all come up for a few more, so that
// the machine's keyboard scan sees each character as one new press; a character sharing a key with the
// one before waits as long as the machine needs to see that key released. Nothing is typed while the
// machine types its own load command; and after a line whose Enter (or the machine's own command) starts
// a drive or tape, or while one is already busy when typing would begin, typing waits until the activity
// has ended, as a person waits for a load to finish, but not for ever: a drive or tape still busy long
// after any load would have ended is reported on standard error, and typing goes on.

#include "plugin/HostInterface.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The library as the typist reaches it: the host table and the typing exports.
struct TypingLibrary {
	const vy_brm::EnginePluginTable *table = nullptr;
	VyBrmHostKeysForCharacterExport keys_for_character = nullptr;
	VyBrmHostKeysBeforeCharacterExport keys_before_character = nullptr;
	VyBrmKeyReleaseFramesExport key_release_frames = nullptr;
	VyBrmMachineIsTypingExport machine_is_typing = nullptr;
};

class HostTypist {
public:
	// Frames each character's keys are held, and the least they are all up before the next character.
	static constexpr long FramesKeysAreHeld = 3;
	static constexpr long FramesBetweenCharacters = 3;
	// The most keys any character takes at once.
	static constexpr int MostKeysPerCharacter = 8;
	// Machines take a moment to start their ROMs before they read the keyboard: typing waits this long.
	static constexpr double SecondsBeforeTyping = 2.0;
	// How long after an Enter a drive or tape may take to start, and how long it must then stay still
	// before typing goes on (a disk drive pauses between the parts of one command).
	static constexpr double SecondsForActivityToStart = 1.0;
	static constexpr double SecondsOfQuietAfterActivity = 0.5;
	// The longest typing waits after a line for its drive or tape: far longer than any disk takes to load,
	// or a tape at the speed the machines load it. Activity that outlasts it (a light left flashing, a motor
	// never stopped) is no load to wait for.
	static constexpr double MostSecondsOfWaitingForActivity = 600.0;

	HostTypist(const TypingLibrary &library, vy_brm::PluginInstance *instance, std::u32string text, double fps);

	// Call before the session runs each frame, with the number of frames run so far: presses and releases
	// the keys due.
	void before_frame(long frame);
	// Call with every event the session posts: drive activity holds typing back. The activity as it stands
	// when the typist is made must reach it too (HeardFromSession hands it over).
	void on_event(const char *topic, const char *json);

	// Whether every character has been typed and its keys released.
	bool finished() const { return next_ >= text_.size() && held_.empty(); }

private:
	bool can_press(long frame);
	void press(const std::vector<uint32_t> &usages, long frame);
	void watch_for_activity(long frame);
	std::vector<uint32_t> usages(VyBrmHostKeysForCharacterExport query, char32_t character) const;

	TypingLibrary library_;
	vy_brm::PluginInstance *instance_;
	std::u32string text_;
	double fps_;

	size_t next_ = 0;            // the character to type next
	bool prepared_ = false;      // whether its keys-before have been pressed
	std::vector<uint32_t> held_; // the keys down now
	std::vector<uint32_t> last_; // the keys of the step before
	long release_frame_ = 0;     // when the keys down come up
	long released_frame_;        // when the last keys came up (at first: so that typing starts in time)
	bool machine_was_typing_ = false;

	// Drive and tape activity after an Enter, and before the first character.
	bool begun_ = false; // whether the first character has been reached
	bool watching_ = false;
	bool activity_started_ = false;
	bool active_ = false;
	long watch_until_ = 0;
	long watched_since_ = 0;
	long quiet_since_ = 0;
	long frame_ = 0;
	std::string busy_; // the bays busy at the last activity event, each after a space
};
