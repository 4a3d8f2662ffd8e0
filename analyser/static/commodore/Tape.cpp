#include "analyser/static/commodore/Tape.hpp"

#include "storage/tape/Tape.hpp"
#include "storage/tape/parsers/Commodore.hpp"

using namespace Analyser::Static::Commodore;

namespace {

// The ROMs record about 2,800 waves a second at their fastest, two pulses each; 2^24 pulses is more
// than three quarters of an hour of recording, a side of a C90.
constexpr uint64_t PulseBudget = uint64_t(1) << 24;

class BudgetedSerialiser final : public Storage::Tape::FormatSerialiser {
public:
	explicit BudgetedSerialiser(std::unique_ptr<Storage::Tape::FormatSerialiser> serialiser)
	    : serialiser_(std::move(serialiser)) {}

	Storage::Tape::Tape::Pulse get_next_pulse() override {
		if(remaining_) --remaining_;
		return serialiser_->get_next_pulse();
	}
	void reset() override {
		remaining_ = PulseBudget;
		serialiser_->reset();
	}
	bool is_at_end() const override { return !remaining_ || serialiser_->is_at_end(); }
	size_t get_next_pulses(Storage::Tape::Tape::Pulse *pulses, size_t count) override {
		if(!remaining_) return 0;
		const size_t taken = serialiser_->get_next_pulses(pulses, remaining_ < count ? size_t(remaining_) : count);
		remaining_ -= taken;
		return taken;
	}

private:
	std::unique_ptr<Storage::Tape::FormatSerialiser> serialiser_;
	uint64_t remaining_ = PulseBudget;
};

File file_from(const Storage::Tape::Commodore::Header &header, File::Type type) {
	File file;
	file.name = header.name;
	file.raw_name = header.raw_name;
	file.starting_address = header.starting_address;
	file.ending_address = header.ending_address;
	file.type = type;
	return file;
}

} // namespace

std::unique_ptr<Storage::Tape::TapeSerialiser>
Analyser::Static::Commodore::analysis_serialiser(Storage::Tape::Tape &tape, TargetPlatform::Type platform) {
	// A program file plays at the rate of the machine it is played to, so each machine's pass hears it
	// as that machine would.
	auto serialiser = tape.format_serialiser();
	if(auto *const recipient = dynamic_cast<TargetPlatform::Recipient *>(serialiser.get())) {
		recipient->set_target_platforms(platform);
	}
	return std::make_unique<Storage::Tape::TapeSerialiser>(std::make_unique<BudgetedSerialiser>(std::move(serialiser)));
}

std::vector<File> Analyser::Static::Commodore::GetFiles(Storage::Tape::TapeSerialiser &serialiser,
                                                        TargetPlatform::Type platform) {
	using Header = Storage::Tape::Commodore::Header;
	Storage::Tape::Commodore::Parser parser(platform);
	std::vector<File> files;

	auto header = parser.get_next_header(serialiser);
	while(!serialiser.is_at_end()) {
		if(!header) {
			header = parser.get_next_header(serialiser);
			continue;
		}

		switch(header->type) {
		case Header::RelocatableProgram:
		case Header::NonRelocatableProgram:
			if(const auto data = parser.get_next_data(serialiser)) {
				File file =
				    file_from(*header, header->type == Header::RelocatableProgram ? File::RelocatableProgram
				                                                                  : File::NonRelocatableProgram);
				file.data = data->data;
				files.push_back(std::move(file));
			}
			header = parser.get_next_header(serialiser);
			break;

		case Header::DataSequenceHeader: {
			// The data follow in blocks of their own, up to the next header of any other kind.
			File file = file_from(*header, File::DataSequence);
			file.data = header->data;
			header.reset();
			while(!serialiser.is_at_end()) {
				header = parser.get_next_header(serialiser);
				if(!header) continue;
				if(header->type != Header::DataBlock) break;
				file.data.insert(file.data.end(), header->data.begin(), header->data.end());
				header.reset();
			}
			files.push_back(std::move(file));
		} break;

		default:
			header = parser.get_next_header(serialiser);
			break;
		}
	}
	return files;
}
