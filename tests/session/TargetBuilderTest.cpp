/*
 * Checks which machine configuration a session builds from its defaults, the host's options, the
 * mounted media and the result of analysis. The helper starts a session for real and returns the
 * target fields that the test machine saw in its constructor, so the whole path from JSON text to
 * finished target is covered. Where analysis matters, TargetReader substitutes a fixed answer for
 * as long as it lives.
 */
#include "SessionFixture.hpp"

#include "analyser/static/oric/Target.hpp"
#include "analyser/static/zxspectrum/Target.hpp"

using namespace SessionTest;

namespace {

// Answers every file as software for one machine, made by `make`.
class TargetReader {
public:
	// Makes a fresh target for each file read, as the list takes ownership of it. The reader that
	// was installed before is kept for the destructor to put back, so nested readers must end in
	// reverse order.
	explicit TargetReader(std::function<std::unique_ptr<Analyser::Static::Target>()> make) {
		previous_ = vy_brm::Testing::install_target_reader([make](const std::string &) {
			vy_brm::TargetList list;
			list.push_back(make());
			return list;
		});
	}
	~TargetReader() { vy_brm::Testing::install_target_reader(std::move(previous_)); }

private:
	vy_brm::Testing::TargetReader previous_;
};

std::map<std::string, int> fields(const char *core, const std::string &options, const std::string &media = "") {
	Probe probe;
	Session session(core, probe, {.options_json = options, .media_json = media});
	// EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
	// return a map.
	EXPECT_EQ(session.core.start(session.handle), 0) << session.core.last_error(session.handle);
	return probe.target_fields;
}

} // namespace

TEST(TargetBuilder, OptionsSetTheTargetWithoutAnalysis) {
	using Spectrum = Analyser::Static::ZXSpectrum::Target;
	EXPECT_EQ(fields("brm_zxspectrum", "")["model"], int(Spectrum::Model::Plus2));
	EXPECT_EQ(fields("brm_zxspectrum", R"({"model":"48K"})")["model"], int(Spectrum::Model::FortyEightK));
	// The lower-case name matches no model, so the field holds 2.
	EXPECT_EQ(fields("brm_cpc", R"({"model":"cpc464"})")["model"], 2) << "values are compared with their case";

	const auto apple = fields("brm_apple2", "");
	EXPECT_EQ(apple.at("model"), 3);
	EXPECT_EQ(apple.at("disk_controller"), 1);
	EXPECT_EQ(apple.at("has_mockingboard"), 1);
	// Boolean options ignore case, unlike the model names above, and "2" does not count as true.
	EXPECT_EQ(fields("brm_bbcmicro", R"({"has_adfs":"ON","has_1770dfs":"2"})").at("has_adfs"), 1);
	EXPECT_EQ(fields("brm_bbcmicro", R"({"has_adfs":"ON","has_1770dfs":"2"})").at("has_1770dfs"), 0);
}

TEST(TargetBuilder, VicRamFollowsItsPreset) {
	const auto banks = [](const std::string &options) {
		auto f = fields("brm_vic20", options);
		return std::vector<int>{f["enabled_ram.bank0"], f["enabled_ram.bank1"], f["enabled_ram.bank2"],
		                        f["enabled_ram.bank3"], f["enabled_ram.bank5"]};
	};
	// A bank option counts only under the Custom preset: alone it changes nothing, and with 8KB
	// the preset enables bank 0 while ram_bank1 is ignored.
	EXPECT_EQ(banks(R"({"ram_bank1":"true"})"), (std::vector<int>{0, 0, 0, 0, 0}));
	EXPECT_EQ(banks(R"({"ram_bank1":"true","ram_preset":"Custom"})"), (std::vector<int>{0, 1, 0, 0, 0}));
	EXPECT_EQ(banks(R"({"ram_bank1":"true","ram_preset":"8KB"})"), (std::vector<int>{1, 0, 0, 0, 0}));
	EXPECT_EQ(banks(R"({"ram_preset":"32KB"})"), (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST(TargetBuilder, AnalysisDecidesUnlessTheHostSaidOtherwise) {
	TemporaryDirectory directory;
	const std::string tape = directory.write_text("game.tap", "t").string();
	const std::string media = R"({"tape0":")" + tape + R"("})";
	using Spectrum = Analyser::Static::ZXSpectrum::Target;
	DiskReader tapes; // The file is a tape.
	TargetReader reader([] {
		auto target = std::make_unique<Spectrum>();
		target->model = Spectrum::Model::FortyEightK;
		return target;
	});
	EXPECT_EQ(fields("brm_zxspectrum", "", media)["model"], int(Spectrum::Model::FortyEightK))
	    << "the schema default does not replace what analysis chose";
	// An option the host names explicitly does override analysis, here 48K becoming 128K.
	EXPECT_EQ(fields("brm_zxspectrum", R"({"model":"128K"})", media)["model"], int(Spectrum::Model::OneTwoEightK));
}

TEST(TargetBuilder, AMountedFloppyFitsADiskInterface) {
	TemporaryDirectory directory;
	DiskReader disks; // Any file is a disk here.
	const std::string disk = directory.write_text("game.dsk", "d").string();
	const std::string media = R"({"fdd0":")" + disk + R"("})";
	using Oric = Analyser::Static::Oric::Target;
	// With a disk mounted and no choice made, an interface is added; an explicit None is respected
	// even though a disk is present.
	EXPECT_EQ(fields("brm_oric", "", media)["disk_interface"], int(Oric::DiskInterface::Microdisc));
	EXPECT_EQ(fields("brm_oric", "")["disk_interface"], int(Oric::DiskInterface::None));
	EXPECT_EQ(fields("brm_oric", R"({"disk_interface":"None"})", media)["disk_interface"],
	          int(Oric::DiskInterface::None));
	{
		// The block ends this reader before the Enterprise checks, which would otherwise be given
		// an Oric target.
		TargetReader reader([] {
			auto target = std::make_unique<Oric>();
			target->disk_interface = Oric::DiskInterface::Jasmin;
			return target;
		});
		EXPECT_EQ(fields("brm_oric", "", media)["disk_interface"], int(Oric::DiskInterface::Jasmin));
	}
	EXPECT_EQ(fields("brm_enterprise", "", media)["dos"], 0) << "EXDOS";
	EXPECT_EQ(fields("brm_enterprise", "")["dos"], 1) << "None";
}
