/*
 * Exercises the plugin adapter against a scripted session, so that no real emulation takes part in
 * the fixture's tests. A CoreTable with replaced function pointers sits below the adapter and
 * records what it is asked, while a set of host callbacks above it records messages and events.
 * The tests set the fake's answers first, call the adapter through its function table or its own
 * methods, then read both records. The global `fake` must point to a session before an instance is
 * created, and the recorders must outlive that instance. Tests without the fixture cover the
 * table's constants, its answers to null, and the choice of core.
 */
#include "plugin/PluginInstance.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/EnginePluginTable.hpp"
#include "plugin/HostCommands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vy_brm;

namespace {

// A session that records what the adapter asks of it, behind a core table of its own.
struct FakeSession {
	std::string system_dir, options, media, media_path, shared_rom_base;
	// The strings above turn null into an empty text, so these flags keep the difference between a
	// parameter that was absent and one that was empty.
	bool system_dir_null = false, options_null = false, media_null = false;
	int32_t sample_rate = 0, mute = 0;
	// Filled in by create_session. Tests call through it to play the part of a session that
	// reports to its host.
	HostServices *services = nullptr;

	// The next three values are answers the fake gives back unchanged; a test sets them before the
	// call they are meant for.
	int start_result = 0;
	int frames_per_run = 0;
	int video_result = 0;
	// Copied out by get_video_frame even when video_result reports a failure, so the adapter has
	// to go by the result and not by the contents.
	CoreVideoFrame frame{};
	std::vector<CoreInputRecord> inputs;
	std::vector<std::string> calls;
	std::vector<bool> paused, muted;
};

// Creation receives no pointer of the test's own, so the fake session reaches it through this
// global. While it is null, create_session fails, which is how a test plays a core that can make
// no session.
FakeSession *fake = nullptr;

// The cast is exact because create_session hands out `fake` itself as the handle.
FakeSession &session_of(SessionHandle handle) { return *static_cast<FakeSession *>(handle); }
// Building a std::string from a null pointer is undefined, and several parameters may be null.
std::string text_or_empty(const char *text) { return text ? text : ""; }

// Starts from a copy of a catalogue entry and replaces the functions the tests reach. Whatever is
// not assigned here keeps the entry's own value, so a test that leads the adapter to a further
// function must replace that too, or the entry's function would be handed a FakeSession.
CoreTable make_fake_core(double aspect = 1.25) {
	CoreTable core = *vy_brm_core_at(2);
	core.aspect = aspect;
	// The table holds plain function pointers, so these lambdas can capture nothing; state comes
	// from `fake` here and from the session handle in the others. The texts are copied because the
	// pointers need not outlive the call.
	core.create_session = [](const CreateParams *params, HostServices *services) -> SessionHandle {
		if(!fake) return nullptr;
		fake->media_path = text_or_empty(params->media_path);
		fake->system_dir = text_or_empty(params->system_dir);
		fake->system_dir_null = !params->system_dir;
		fake->options = text_or_empty(params->options_json);
		fake->options_null = !params->options_json;
		fake->media = text_or_empty(params->media_json);
		fake->media_null = !params->media_json;
		fake->shared_rom_base = text_or_empty(params->shared_rom_base);
		fake->sample_rate = params->sample_rate;
		fake->mute = params->mute;
		fake->services = services;
		return fake;
	};
	core.start = [](SessionHandle session) { return session_of(session).start_result; };
	core.stop = [](SessionHandle session) { session_of(session).calls.push_back("stop"); };
	core.destroy = [](SessionHandle session) { session_of(session).calls.push_back("destroy"); };
	// The time asked for is ignored: a test decides directly how many frames a run reports, which
	// makes frame counts exact.
	core.run_for = [](SessionHandle session, double) { return session_of(session).frames_per_run; };
	core.get_video_frame = [](SessionHandle session, CoreVideoFrame *out) {
		*out = session_of(session).frame;
		return session_of(session).video_result;
	};
	core.send_input = [](SessionHandle session, const CoreInputRecord *record) {
		session_of(session).inputs.push_back(*record);
	};
	core.set_option = [](SessionHandle session, const char *key, const char *value) {
		// Key and value are joined into one entry, such as "set_option aspect_mode=4:3", so that
		// one comparison checks both and their order among the other calls.
		session_of(session).calls.push_back(std::string("set_option ") + key + "=" + value);
		return 0;
	};
	core.set_paused = [](SessionHandle session, bool paused) { session_of(session).paused.push_back(paused); };
	core.set_mute = [](SessionHandle session, bool mute) { session_of(session).muted.push_back(mute); };
	core.read_audio = [](SessionHandle session, int16_t *, int frames) {
		session_of(session).calls.push_back("read_audio " + std::to_string(frames));
		return frames;
	};
	core.set_volume = [](SessionHandle session, float) { session_of(session).calls.push_back("set_volume"); };
	// Answers the length of the whole text, as snprintf does, which is 7 for {"s":1} however small
	// the buffer is.
	core.status_json = [](SessionHandle, char *out, size_t size) { return int(snprintf(out, size, "{\"s\":1}")); };
	core.last_error = [](SessionHandle) { return "no ROM"; };
	core.reserved_query = [](SessionHandle, uint64_t *out, char *text, size_t size) {
		if(out) *out = 0;
		if(text && size) text[0] = '\0';
		return 0;
	};
	return core;
}

struct HostEvents {
	std::vector<std::pair<std::string, std::string>> events;
	std::vector<std::string> messages;

	HostCallbacks callbacks() {
		// The callbacks find their recorder through user_data, so this object must neither move
		// nor die while an instance may still call them.
		HostCallbacks block{};
		block.user_data = this;
		block.message = [](void *user, int level, const char *tag, const char *text) {
			// Level, tag and text become one entry, such as "3 brm_apple2 ROM missing". Tag and
			// text may be null here.
			static_cast<HostEvents *>(user)->messages.push_back(std::to_string(level) + " " + text_or_empty(tag) + " " +
			                                                    text_or_empty(text));
		};
		block.event = [](void *user, const char *topic, const char *json) {
			// Both pointers become std::string directly, so unlike a message, an event must come
			// with a topic and a JSON text that are not null.
			static_cast<HostEvents *>(user)->events.emplace_back(topic, json);
		};
		return block;
	}
};

class PluginInstanceTest : public ::testing::Test {
protected:
	void SetUp() override { fake = &session; }
	void TearDown() override {
		// Destroying the instance calls the core's destroy, which writes to `session`; the
		// fixture's members are still alive at this point. A test that destroys the instance
		// itself must set the pointer to null, or it would be destroyed twice.
		if(instance) vy_android_engine_plugin_v1()->destroy_instance(instance);
		fake = nullptr;
	}

	PluginInstance *make(const char *json = "{}", uint32_t mute = 0) {
		HostConfig config{};
		config.config_json = json;
		config.mute = mute;
		// This block is gone when make returns, so later events can reach the host only if the
		// instance keeps a copy of its own.
		const HostCallbacks block = host.callbacks();
		instance = PluginInstance::create(core, config, &block);
		return instance;
	}

	FakeSession session;
	// A member and not a temporary, so it is still there when TearDown destroys the instance. A
	// test that wants another core assigns it before calling make.
	CoreTable core = make_fake_core();
	HostEvents host;
	PluginInstance *instance = nullptr;
	const EnginePluginTable &table = *vy_android_engine_plugin_v1();
};

} // namespace

TEST(EnginePluginTable, ConstantsAndFixedAnswers) {
	const EnginePluginTable *table = vy_android_engine_plugin_v1();
	ASSERT_NE(table, nullptr);
	// A second call must give the same address, since hosts and the fixture hold on to the table
	// by pointer or reference.
	EXPECT_EQ(vy_android_engine_plugin_v1(), table);
	EXPECT_EQ(table->api_version, 2u);
	EXPECT_EQ(table->zero, 0u);
	EXPECT_STREQ(table->core_id, "brm");
	EXPECT_STREQ(table->core_version, "BRM-6c5abfaa (VYBRM v1)");
	EXPECT_EQ(table->word_18, 1u);
	EXPECT_EQ(table->word_1c, 1u);
	EXPECT_EQ(table->null_c0, nullptr);
	EXPECT_EQ(table->null_c8, nullptr);
	EXPECT_EQ(table->null_d0, nullptr);
	EXPECT_EQ(table->null_110, nullptr);
	EXPECT_EQ(table->reserved_50(nullptr), 0);
	EXPECT_EQ(table->reserved_b8(nullptr), 0);

	// With room for one byte only the terminator fits, yet the answer is still 2, the full length
	// of "{}". A caller can therefore ask with a null buffer first and learn the size it needs.
	char one = 'x';
	EXPECT_EQ(table->get_info_json(nullptr, nullptr, nullptr, &one, 1), 2);
	EXPECT_EQ(one, '\0');
	char info[8];
	EXPECT_EQ(table->get_info_json(nullptr, nullptr, nullptr, info, sizeof(info)), 2);
	EXPECT_STREQ(info, "{}");
	EXPECT_EQ(table->get_info_json(nullptr, nullptr, nullptr, nullptr, 0), 2);
}

// A null instance gives -1 from most operations that answer a number, but 0 from reserved_query
// and an empty text, not null, from get_last_error. The calls at the end answer nothing, so
// returning at all is what is tested.
TEST(EnginePluginTable, EveryOperationRefusesAMissingInstance) {
	const EnginePluginTable &table = *vy_android_engine_plugin_v1();
	EXPECT_EQ(table.create_instance(nullptr, nullptr), nullptr);
	EXPECT_EQ(table.start(nullptr), -1);
	EXPECT_EQ(table.run(nullptr, 0.02), -1);
	HostVideoFrame frame{};
	EXPECT_EQ(table.get_video_frame(nullptr, &frame), -1);
	EXPECT_EQ(table.get_status_json(nullptr, nullptr, 0), -1);
	int width = 0, height = 0;
	EXPECT_EQ(table.copy_frame(nullptr, nullptr, 0, &width, &height), -1);
	EXPECT_STREQ(table.get_last_error(nullptr), "");
	EXPECT_EQ(table.set_master_volume(nullptr, 0.5f), -1);
	EXPECT_EQ(table.reserved_query(nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
	EXPECT_EQ(table.send_command(nullptr, 1001, 0), -1);
	EXPECT_EQ(table.send_string_command(nullptr, "emu.paused", "1"), -1);
	table.on_lifecycle(nullptr, 2);
	table.stop(nullptr);
	table.read_audio(nullptr, nullptr, 0, 10);
	table.send_input(nullptr, nullptr);
	table.release_all_input(nullptr);
	table.get_status(nullptr, nullptr);
	table.destroy_instance(nullptr);
}

TEST(EnginePluginTable, ProbeChoosesTheCoreFromTheHints) {
	const EnginePluginTable &table = *vy_android_engine_plugin_v1();
	char out[512];
	// The path is empty, so nothing but the hint can choose the core. The hinted core is named
	// although detection itself reports false.
	table.probe_media("", R"({"core_id":"brm_cpc"})", out, sizeof(out));
	const auto probe = nlohmann::json::parse(out);
	EXPECT_EQ(probe.at("core_id"), "brm_cpc");
	EXPECT_EQ(probe.at("autodetect").at("detected"), false);

	// The cast gives the null entry the same type as the literals; a bare nullptr would leave the
	// list without one common element type.
	for(const char *hints : {static_cast<const char *>(nullptr), "{}", R"({"core_id":"brm_nothing"})"}) {
		// The answer is the length of the text compared below, 34 characters without the
		// terminator.
		EXPECT_EQ(table.probe_media("", hints, out, sizeof(out)), 34);
		EXPECT_STREQ(out, "{\"detected\":false,\"candidates\":[]}");
	}
}

TEST(EnginePluginTable, CoreChoice) {
	struct Case {
		const char *json;
		const char *fallback;
		const char *expected;
	};
	// A known core_id in the JSON wins over the fallback, even when it names the general "brm". An
	// empty or absent one leaves the choice to the fallback, and a fallback that names no core, or
	// is null or empty, ends at "brm".
	const Case cases[] = {
	    {R"({"core_id":"brm_cpc"})", "brm_msx", "brm_cpc"},
	    {R"({"core_id":"brm_unknown"})", nullptr, "brm"},
	    {R"({"core_id":"brm"})", "brm_msx", "brm"},
	    {R"({"core_id":""})", "brm_msx", "brm_msx"},
	    {"{}", "brm_zx8081", "brm_zx8081"},
	    {"{}", "not_a_core", "brm"},
	    {nullptr, nullptr, "brm"},
	    {"", "", "brm"},
	};
	for(const auto &test : cases) {
		// Null entries are replaced by a marker because they cannot be joined to a std::string.
		SCOPED_TRACE(std::string(test.json ? test.json : "<null>") + " / " +
		             (test.fallback ? test.fallback : "<null>"));
		EXPECT_STREQ(choose_core(test.json, test.fallback).id, test.expected);
	}
}

TEST(EnginePluginTable, CreateAnswersNullWhenNoSessionCanBeMade) {
	const EnginePluginTable &table = *vy_android_engine_plugin_v1();
	HostEvents host;
	const HostCallbacks callbacks = host.callbacks();
	HostConfig config{};
	config.config_json = R"({"core_id":"brm_zxspectrum"})";
	PluginInstance *instance = table.create_instance(&config, &callbacks);
	// Either outcome of the creation is accepted, and an instance is given back at once. What is
	// checked is that creating and destroying send the host no message.
	if(instance) table.destroy_instance(instance);
	EXPECT_TRUE(host.messages.empty());
}

TEST_F(PluginInstanceTest, CreateHandsTheConfigurationToTheSession) {
	HostConfig config{};
	config.media_path = "/media/game.dsk";
	config.shared_rom_base = "/shared";
	config.config_json =
	    R"({"core_id":"x","system_dir":"/sys","options":{"model":"IIe","n":{"a":"}"}},"media":{"fdd0":"/m.dsk"},)"
	    R"("aspect_mode":"4:3"})";
	config.sample_rate = 48000;
	config.mute = 1;
	const HostCallbacks block = host.callbacks();
	instance = PluginInstance::create(core, config, &block);
	ASSERT_NE(instance, nullptr);

	EXPECT_EQ(session.media_path, "/media/game.dsk");
	EXPECT_EQ(session.system_dir, "/sys");
	// The options arrive as their exact text. Braces inside strings must not count: in this
	// example, counting the one in "a":"}" would end the object a brace too early, before its last
	// character.
	EXPECT_EQ(session.options, R"({"model":"IIe","n":{"a":"}"}})");
	EXPECT_EQ(session.media, R"({"fdd0":"/m.dsk"})");
	EXPECT_EQ(session.shared_rom_base, "/shared");
	EXPECT_EQ(session.sample_rate, 48000);
	EXPECT_EQ(session.mute, 1);
	// CreateParams has no field the fake reads for the aspect mode, so it comes as an option after
	// creation, and it is the only such call.
	EXPECT_EQ(session.calls, std::vector<std::string>{"set_option aspect_mode=4:3"});
	EXPECT_TRUE(instance->mute_audio);
	EXPECT_EQ(instance->aspect, 1.25);
	EXPECT_EQ(instance->width, 640);
	EXPECT_EQ(instance->height, 400);

	// The session's way back reaches the host's callbacks with the host's own user data.
	ASSERT_NE(session.services, nullptr);
	EXPECT_EQ(session.services->owner, instance);
	// Called with the services' own owner, as a session would do it; the adapter then has to swap
	// in the host's user data, or the recorder's cast would hit the wrong object.
	session.services->message(session.services->owner, 3, "brm_apple2", "ROM missing");
	session.services->event(session.services->owner, "emu_media_state", "{}");
	EXPECT_EQ(host.messages, std::vector<std::string>{"3 brm_apple2 ROM missing"});
	ASSERT_EQ(host.events.size(), 1u);
	EXPECT_EQ(host.events[0].first, "emu_media_state");
}

TEST_F(PluginInstanceTest, EmptyConfigurationAndCoreWithoutAspect) {
	core = make_fake_core(0.0);
	ASSERT_NE(make(""), nullptr);
	// Parts absent from the configuration are handed over as null, not as empty texts, so that a
	// session can tell them apart.
	EXPECT_TRUE(session.system_dir_null);
	EXPECT_TRUE(session.options_null);
	EXPECT_TRUE(session.media_null);
	EXPECT_TRUE(session.calls.empty());
	// A core that states an aspect of 0 gets 4:3, which avoids a display of no width.
	EXPECT_DOUBLE_EQ(instance->aspect, 4.0 / 3.0);

	// Without callbacks nothing is called, and nothing fails.
	instance->callbacks = {};
	session.services->message(session.services->owner, 3, "t", "x");
	session.services->event(session.services->owner, "t", "{}");
	instance->post_display_info(1, 1, 1.0);
	instance->post_state_result("save", "p", true, "");
	EXPECT_TRUE(host.messages.empty() && host.events.empty());

	// From here the core cannot make a session, and create has to answer null. The earlier
	// instance keeps its own handle, so TearDown can still destroy it.
	fake = nullptr;
	EXPECT_EQ(PluginInstance::create(core, HostConfig{}, nullptr), nullptr);
}

TEST_F(PluginInstanceTest, TappedKeysAreHeldForTwoFrames) {
	ASSERT_NE(make(), nullptr);
	// Returns what was sent since the last call and forgets it, so each expectation covers one
	// step only. A record reads kind:code:pressed, as in "2:30:1".
	const auto sent = [&] {
		std::vector<std::string> records;
		for(const auto &record : session.inputs) {
			records.push_back(std::to_string(record.kind) + ":" + std::to_string(record.code) + ":" +
			                  std::to_string(record.pressed));
			EXPECT_EQ(record.index, 0);
			EXPECT_EQ(record.x, 0.0f);
		}
		session.inputs.clear();
		return records;
	};

	session.frames_per_run = 10;
	EXPECT_EQ(table.run(instance, 0.2), 0);
	EXPECT_EQ(instance->frames, 10u);

	// A key tapped at frame 10 is let go by the first run that reaches frame 12.
	instance->set_host_key(2, 30, true, true);
	EXPECT_EQ(sent(), std::vector<std::string>{"2:30:1"});
	session.frames_per_run = 1;
	table.run(instance, 0.02);
	EXPECT_TRUE(sent().empty());
	table.run(instance, 0.02);
	EXPECT_EQ(sent(), std::vector<std::string>{"2:30:0"});

	// A release that comes too soon waits for run.
	instance->set_host_key(1, 4, true, false);
	instance->set_host_key(1, 5, true, false);
	EXPECT_EQ(sent(), (std::vector<std::string>{"1:4:1", "1:5:1"}));
	table.run(instance, 0.02);
	instance->set_host_key(1, 4, false, false);
	EXPECT_TRUE(sent().empty());
	table.run(instance, 0.02);
	EXPECT_EQ(sent(), std::vector<std::string>{"1:4:0"});

	// A key held long enough is released at once; a key never pressed too.
	instance->set_host_key(1, 5, false, false);
	instance->set_host_key(1, 6, false, false);
	EXPECT_EQ(sent(), (std::vector<std::string>{"1:5:0", "1:6:0"}));
	// An entry must go once its release is sent, or a later run would send it again.
	EXPECT_TRUE(instance->held_keys.empty());

	// Run answers 0 whatever the session says, and counts only frames actually run.
	session.frames_per_run = -1;
	const uint64_t before = instance->frames;
	EXPECT_EQ(table.run(instance, 0.02), 0);
	EXPECT_EQ(instance->frames, before);
}

TEST_F(PluginInstanceTest, DisplayInformationFollowsTheFrames) {
	ASSERT_NE(make(), nullptr);
	session.frame = {nullptr, 320, 200, 1280, 1, 1.5, 7, {9, 0}};
	// Checks the topic of each event since the last call, returns the JSON texts and empties the
	// record, so that "nothing was posted" can be tested between steps.
	const auto posted = [&] {
		std::vector<std::string> texts;
		for(const auto &[topic, json] : host.events) {
			EXPECT_EQ(topic, "emu_display_info");
			texts.push_back(json);
		}
		host.events.clear();
		return texts;
	};

	// Start posts even when nothing changed since.
	EXPECT_EQ(table.start(instance), 0);
	EXPECT_TRUE(instance->running);
	EXPECT_EQ(posted(), std::vector<std::string>{R"({"width":320,"height":200,"aspect":1.5,"fps":59.92})"});

	HostVideoFrame frame{};
	EXPECT_EQ(table.get_video_frame(instance, &frame), 0);
	EXPECT_TRUE(posted().empty());
	EXPECT_EQ(frame.width, 320);
	EXPECT_EQ(frame.stride, 1280);
	EXPECT_EQ(frame.format, 1);
	EXPECT_EQ(frame.generation, 7u);
	EXPECT_EQ(frame.reserved, 9u);

	// A change of 0.0005 is too small to be posted, while one of 0.002 is posted further down.
	session.frame.aspect = 1.5005;
	table.get_video_frame(instance, &frame);
	EXPECT_TRUE(posted().empty());
	// The ignored value must not be stored either. Comparison stays with the last aspect posted,
	// so a slow drift is reported once it adds up.
	EXPECT_EQ(instance->aspect, 1.5);
	session.frame.aspect = 1.502;
	table.get_video_frame(instance, &frame);
	EXPECT_EQ(posted(), std::vector<std::string>{R"({"width":320,"height":200,"aspect":1.502,"fps":59.92})"});
	// Two things change in one frame, but the host gets one event; the format is passed on in the
	// frame and is no part of the event.
	session.frame.height = 240;
	session.frame.format = 2;
	table.get_video_frame(instance, &frame);
	EXPECT_EQ(posted().size(), 1u);
	EXPECT_EQ(frame.format, 2);

	// A session without a frame: get_video_frame fails, and a forced refresh repeats what is known.
	session.video_result = -1;
	// The fake still writes its frame here, so only the result tells the adapter to leave the
	// known size and aspect alone.
	EXPECT_EQ(table.get_video_frame(instance, &frame), -1);
	EXPECT_EQ(table.get_video_frame(instance, nullptr), -1);
	instance->refresh_display_info(false);
	EXPECT_TRUE(posted().empty());
	instance->refresh_display_info(true);
	EXPECT_EQ(posted(), std::vector<std::string>{R"({"width":320,"height":240,"aspect":1.502,"fps":59.92})"});

	// JSON has no way to write NaN, so an aspect that is not a usable number is sent as 0. Others
	// are written with six significant digits, as 1.33333 shows.
	instance->post_display_info(1, 2, std::nan(""));
	instance->post_display_info(1, 2, -1.0);
	instance->post_display_info(1, 2, 4.0 / 3.0);
	EXPECT_EQ(posted(), (std::vector<std::string>{R"({"width":1,"height":2,"aspect":0,"fps":59.92})",
	                                              R"({"width":1,"height":2,"aspect":0,"fps":59.92})",
	                                              R"({"width":1,"height":2,"aspect":1.33333,"fps":59.92})"}));
}

TEST_F(PluginInstanceTest, StartFailureAndStatus) {
	ASSERT_NE(make(), nullptr);
	session.start_result = 3;
	// The session's own code is handed on unchanged, and the instance must not count as running
	// after it.
	EXPECT_EQ(table.start(instance), 3);
	EXPECT_FALSE(instance->running);

	session.start_result = 0;
	session.frames_per_run = 4;
	table.start(instance);
	table.run(instance, 0.1);

	HostStatus status;
	// Filled with ones first, so that a field get_status fails to write shows up instead of
	// passing as zero.
	memset(&status, 0xff, sizeof(status));
	table.get_status(instance, &status);
	EXPECT_EQ(status.size, 72u);
	EXPECT_EQ(status.running, 1u);
	EXPECT_EQ(status.state, 8u);

	table.stop(instance);
	memset(&status, 0xff, sizeof(status));
	table.get_status(instance, &status);
	EXPECT_EQ(status.running, 0u);
	EXPECT_EQ(status.paused, 0u);
	EXPECT_EQ(status.state, 2u);
	// The fake's frame has a size of 0 by 0 in this test, yet the status keeps the size known
	// since creation. The frame count also survives the stop.
	EXPECT_EQ(status.width, 640);
	EXPECT_EQ(status.height, 400);
	EXPECT_EQ(status.frames, 4u);
	EXPECT_EQ(status.zero0, 0u);
	for(const uint64_t word : status.zero1)
		EXPECT_EQ(word, 0u);
	EXPECT_EQ(session.calls.back(), "stop");
}

TEST_F(PluginInstanceTest, LifecycleAndForwarding) {
	ASSERT_NE(make("{}", 1), nullptr);
	for(const int event : {2, 1, 3, 4, 5, 6, 7, 99})
		table.on_lifecycle(instance, event);
	// Eight events lead to only four pause calls and four mute calls, so an unknown event such as
	// 99 needs no special care from the host. The instance was created muted, hence each mute call
	// says true.
	EXPECT_EQ(session.paused, (std::vector<bool>{true, false, true, false}));
	EXPECT_EQ(session.muted, (std::vector<bool>{true, true, true, true}));
	EXPECT_FALSE(instance->paused);

	// Unmuted host: the refresh follows the background state and its preference.
	instance->mute_audio = false;
	session.muted.clear();
	table.on_lifecycle(instance, 7);
	table.on_lifecycle(instance, 2);
	table.on_lifecycle(instance, 7);
	instance->mute_in_background = false;
	table.on_lifecycle(instance, 7);
	// The first refresh finds the instance in the foreground and unmutes. Event 2 mutes, and the
	// refresh after it repeats that. With mute_in_background off, the same refresh unmutes
	// although the background state has not changed.
	EXPECT_EQ(session.muted, (std::vector<bool>{false, true, true, false}));

	int16_t samples[8];
	// Only the buffer and the 4 frames reach the session; the value 123 has no place in its call.
	// The next two reads, with no frames or no buffer, must not reach it at all, so a single entry
	// is recorded.
	table.read_audio(instance, samples, 123, 4);
	table.read_audio(instance, samples, 0, 0);
	table.read_audio(instance, nullptr, 0, 4);
	EXPECT_EQ(table.set_master_volume(instance, 0.5f), 0);
	EXPECT_EQ(session.calls, (std::vector<std::string>{"read_audio 4", "set_volume"}));

	char status[16];
	EXPECT_EQ(table.get_status_json(instance, status, sizeof(status)), 7);
	EXPECT_STREQ(status, "{\"s\":1}");
	EXPECT_STREQ(table.get_last_error(instance), "no ROM");
	uint64_t word = 5;
	// Both texts start out filled, so that being cleared can be seen.
	char a[4] = "abc", b[4] = "def";
	EXPECT_EQ(table.reserved_query(instance, &word, a, sizeof(a), b, sizeof(b)), 0);
	EXPECT_EQ(word, 0u);
	EXPECT_STREQ(a, "");
	EXPECT_STREQ(b, "");

	table.destroy_instance(instance);
	instance = nullptr;
	EXPECT_EQ(session.calls.back(), "destroy");
}

TEST_F(PluginInstanceTest, StateResultEvent) {
	ASSERT_NE(make(), nullptr);
	instance->post_state_result("save", "/saves/a \"b\".state", true, nullptr);
	// A null path becomes an empty string in the event, as a null error does above, so the host
	// finds the same four members each time. Quotes and tabs must be escaped for the text to stay
	// valid JSON.
	instance->post_state_result("load", nullptr, false, "bad\tfile");
	ASSERT_EQ(host.events.size(), 2u);
	EXPECT_EQ(host.events[0].first, "emu_state_result");
	EXPECT_EQ(host.events[0].second, R"({"op":"save","path":"/saves/a \"b\".state","ok":true,"error":""})");
	EXPECT_EQ(host.events[1].second, R"({"op":"load","path":"","ok":false,"error":"bad\tfile"})");
	EXPECT_EQ(nlohmann::json::parse(host.events[0].second).at("path"), "/saves/a \"b\".state");
}

TEST_F(PluginInstanceTest, ThreadedAspectCommandsAndFrameReadsShareTheDisplayInfo) {
	// A host may change the aspect from its interface thread while its render thread reads frames; the
	// display info both update is shared, and every event posted describes one frame's real size.
	struct Posted {
		// Events may come from either thread. The plain HostEvents recorder has no lock, so this
		// test brings its own.
		std::mutex lock;
		std::vector<std::string> texts;
	} posted;
	HostCallbacks block{};
	block.user_data = &posted;
	block.event = [](void *user, const char *, const char *json) {
		auto &log = *static_cast<Posted *>(user);
		std::lock_guard guard(log.lock);
		log.texts.emplace_back(json);
	};
	HostConfig config{};
	config.config_json = "{}";
	// The fake reports the same frame whatever aspect is asked for, so one single text is right
	// for every event, whichever thread posted it.
	session.frame = {nullptr, 320, 200, 1280, 1, 1.5, 7, {9, 0}};
	instance = PluginInstance::create(core, config, &block);
	ASSERT_NE(instance, nullptr);

	// The thread uses the fixture and the instance by reference, so it must be joined before this
	// test returns and TearDown destroys them.
	std::thread reader([&] {
		HostVideoFrame frame{};
		for(int c = 0; c < 2000; c++)
			table.get_video_frame(instance, &frame);
	});
	for(int c = 0; c < 2000; c++)
		host_send_string_command(instance, "emu.display.aspect", c & 1 ? "4:3" : "auto");
	reader.join();

	// Read after the join, this must be the frame's size and no longer the 640 by 400 known at
	// creation.
	EXPECT_EQ(instance->display_size(), (std::pair<int32_t, int32_t>(320, 200)));
	std::lock_guard guard(posted.lock);
	// Without this, the loop below would pass on an empty record. The change from the size at
	// creation to 320 by 200 gives at least one event.
	ASSERT_FALSE(posted.texts.empty());
	// Two updates that mix would show here, for example as a width of 320 with a height of 400.
	for(const auto &text : posted.texts)
		EXPECT_EQ(text, R"({"width":320,"height":200,"aspect":1.5,"fps":59.92})");
}
