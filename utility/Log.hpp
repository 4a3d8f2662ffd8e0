#pragma once

#include <atomic>
#include <cstdarg>
#include <functional>
#include <string_view>

// The library's only diagnostic channel. On Android lines go to the system log under the tag "VYBRM";
// elsewhere to standard error. Library code never prints to standard output.
//
// Several log lines are part of the contract with the host (the renderer's start-up line, shader
// failures, the session's scan-target line), so tests can install a sink and read exactly what was written.
namespace Log {

// Values as the Android log numbers its priorities.
enum class Priority : int {
	Debug = 3,
	Info = 4,
	Warning = 5,
	Error = 6,
};

constexpr const char *Tag = "VYBRM";

void write(Priority priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
void vwrite(Priority priority, const char *format, va_list args);

#define VYBRM_LOG_FORWARD(name, priority)                                                                              \
	inline void name(const char *format, ...) __attribute__((format(printf, 1, 2)));                                   \
	inline void name(const char *format, ...) {                                                                        \
		va_list args;                                                                                                  \
		va_start(args, format);                                                                                        \
		vwrite(priority, format, args);                                                                                \
		va_end(args);                                                                                                  \
	}
VYBRM_LOG_FORWARD(debug, Priority::Debug)
VYBRM_LOG_FORWARD(info, Priority::Info)
VYBRM_LOG_FORWARD(warning, Priority::Warning)
VYBRM_LOG_FORWARD(error, Priority::Error)
#undef VYBRM_LOG_FORWARD

// Replaces the destination of every line (a formatted line without tag or newline); an empty
// function restores the platform log. For tests; not thread-safe against concurrent writers.
using Sink = std::function<void(Priority, std::string_view)>;
void set_sink(Sink sink);

// A cap on how often one message may be written: anything a guest program can trigger repeatedly
// (unimplemented commands, unhandled ports) goes through one of these, declared static at the call site.
//
//	static Log::Limiter limiter;
//	if(limiter.allow()) Log::warning("unhandled port write %04x", port);
class Limiter {
public:
	constexpr explicit Limiter(int cap = 8) : remaining_(cap) {}
	bool allow() { return remaining_.fetch_sub(1, std::memory_order_relaxed) > 0; }

private:
	std::atomic<int> remaining_;
};

// Notes about the emulated hardware, as distinct from the library's own failures, in three kinds:
//	Unimplemented  something real hardware does that is not modelled (a command answered as invalid),
//	Unusual        something real hardware allows that software rarely does (a write to no device),
//	Unverified     behaviour built from documents and not yet checked against the real thing.
// A guest program can trigger these at will, so each call site writes at most a few, through a note
// declared static there:
//
//	static Log::HardwareNote refused_scan(Log::Hardware::Unimplemented, "i8272");
//	refused_scan("scan command %02x answered as invalid", command);
enum class Hardware { Unimplemented, Unusual, Unverified };

class HardwareNote {
public:
	constexpr HardwareNote(Hardware kind, const char *source, int cap = 4)
	    : kind_(kind), source_(source), limiter_(cap) {}

	void operator()(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
	Hardware kind_;
	const char *source_;
	Limiter limiter_;
};

} // namespace Log
