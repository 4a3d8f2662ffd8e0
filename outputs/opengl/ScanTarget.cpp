/*
 * Turns a ring of scans and sampled video into a picture held in two accumulation buffers.
 * update() takes new modals and the next output area under the modals lock, uploads what is new,
 * and for composite and S-Video runs composition, separation (composite only) and demodulation
 * before painting lines; RGB scans are painted directly. setup_pipeline() builds the programs and
 * buffers those steps use, so it has to run before the area is fetched. draw() then blends the
 * accumulation buffers onto the target framebuffer, sharing the drawing lock with the painting
 * half of update().
 */
#include "outputs/opengl/ScanTarget.hpp"

#include <algorithm>

std::array<float, 9> Outputs::Display::OpenGL::output_transform(const ScanTarget::Modals &modals,
                                                                float output_aspect_ratio) {
	// r is how wide the picture is relative to the output. A 4:3 picture on a 16:9 output gives r
	// = 0.75; with the full area (0, 0, 1, 1), d = min(1, 1.33) = 1, so x runs from -0.75 to 0.75
	// and y from 1 down to -1, leaving bars at the sides.
	const float r = modals.aspect_ratio / output_aspect_ratio;
	const Rect &area = modals.visible_area;
	const float cx = area.x + area.width * 0.5f;
	const float cy = area.y + area.height * 0.5f;
	// The smaller of the two scales is taken so that the whole visible area fits in both
	// directions. Were r 1.5 with a full area, d would be 0.67: x fills the output and y shrinks
	// to two thirds.
	const float d = std::min(1.0f / area.height, 1.0f / (area.width * r));
	// Column-major: the last three values are the translation that puts the centre of the visible
	// area at the origin. The y scale is negative because scan positions grow downwards while clip
	// space grows upwards.
	return {
	    2.0f * r * d,
	    0.0f,
	    0.0f, //
	    0.0f,
	    -2.0f * d,
	    0.0f, //
	    -2.0f * r * d * cx,
	    2.0f * d * cy,
	    1.0f, //
	};
}

#if defined(VYBRM_HAVE_GLES3)

#include <mutex>

using namespace Outputs::Display::OpenGL;

namespace {

constexpr int WriteAreaSide = Outputs::Display::BufferingScanTarget::WriteAreaWidth;
// Counted in samples, not bytes; multiply by the sample size to get the storage needed.
constexpr size_t SamplesInWriteArea = size_t(WriteAreaSide) * size_t(WriteAreaSide);
// New output covers 87% of what an accumulation buffer held, leaving a trace of the previous picture.
constexpr float OutputAlpha = 0.8704f;

// Each accumulation buffer has a unit of its own, apart from units 0 to 3, which hold the write
// area and the composition, separation and demodulation buffers.
constexpr GLenum AccumulationUnits[2] = {GL_TEXTURE4, GL_TEXTURE5};

bool is_composite(Outputs::Display::DisplayType type) {
	return type == Outputs::Display::DisplayType::CompositeColour ||
	       type == Outputs::Display::DisplayType::CompositeMonochrome;
}

// May be fractional: a numerator of 455 over a denominator of 2 gives 227.5.
float colour_cycles_per_line(const Outputs::Display::ScanTarget::Modals &modals) {
	// A signal with no stated subcarrier is treated as one cycle per line, as a CRT without colour gives.
	if(modals.colour_cycle_denominator <= 0 || modals.colour_cycle_numerator <= 0) return 1.0f;
	return float(modals.colour_cycle_numerator) / float(modals.colour_cycle_denominator);
}

// At least one, so that the sampling calculations never start from a zero or negative line length.
int cycles_per_line(const Outputs::Display::ScanTarget::Modals &modals) { return std::max(modals.cycles_per_line, 1); }

} // namespace

ScanTarget::ScanTarget(API api, GLuint target_framebuffer, float output_gamma)
    : api_(api), target_framebuffer_(target_framebuffer), output_gamma_(output_gamma), scans_(ScanRingSize),
      lines_(LineRingSize), scan_vertices_(ScanRingSize, sizeof(BufferingScanTarget::Scan)),
      line_vertices_(LineRingSize, sizeof(BufferingScanTarget::Line)), zone_vertices_(2, 4),
      full_display_rectangle_(api, -1.0f, -1.0f, 2.0f, 2.0f) {
	// The base class is given the storage of these vectors and uploads read from the same vectors,
	// so neither may be resized afterwards.
	set_scan_buffer(scans_.data(), scans_.size());
	set_line_buffer(lines_.data(), lines_.size());

	// Each accumulation pixel is painted at most once per frame.
	glStencilFunc(GL_EQUAL, 0, GLuint(~0));
	glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
}

ScanTarget::~ScanTarget() {
	if(fence_) glDeleteSync(fence_);
}

void ScanTarget::set_target_framebuffer(GLuint framebuffer) {
	std::lock_guard guard(modals_lock());
	target_framebuffer_ = framebuffer;
}

// False also when no modals have been accepted, so callers that need to tell the two apart must
// test existing_modals_ themselves.
bool ScanTarget::is_rgb() const { return existing_modals_ && existing_modals_->display_type == DisplayType::RGB; }

// Rebuilds only what the new modals affect, by comparing them with existing_modals_. Programs for
// the path not in use are left empty, which is what the paint methods and the later steps here
// test for. Called by update() with the modals lock held.
void ScanTarget::setup_pipeline(const Modals &modals) {
	const size_t sample_size = size_for_data_type(modals.input_data_type);
	if(!sample_size) {
		// Nothing can be allocated for a type outside the enumeration; draw nothing until a valid one.
		existing_modals_.reset();
		// With existing_modals_ empty, update() discards each area it fetches, and the next valid
		// modals count as the first, so every comparison below reports a change.
		return;
	}

	if(!write_area_texture_ || write_area_texture_->channels() != sample_size) {
		write_area_texture_.emplace(sample_size, GL_TEXTURE0, GL_NEAREST, GL_NEAREST, WriteAreaSide, WriteAreaSide);
	}
	// The old storage is parked in retired_write_area_ rather than freed here, and is released by
	// a later update that brings no new modals. Swapping vectors does not move their elements, so
	// the pointer just given to set_write_area() stays valid once the storage belongs to
	// write_area_data_.
	if(write_area_data_.size() != sample_size * SamplesInWriteArea) {
		std::vector<uint8_t> area(sample_size * SamplesInWriteArea, 0);
		set_write_area(area.data(), sample_size);
		retired_write_area_.swap(write_area_data_);
		write_area_data_.swap(area);
	}

	const bool first = !existing_modals_;
	const Modals previous = first ? Modals{} : *existing_modals_;
	// Takes a pointer to a member and reports whether that setting differs from the previous
	// modals; everything differs the first time.
	const auto changed = [&](auto field) { return first || modals.*field != previous.*field; };

	const float colour_cycles = colour_cycles_per_line(modals);
	const float samples_per_cycle =
	    composition_samples_per_cycle(modals.input_data_type, cycles_per_line(modals), ProcessingWidth, colour_cycles);
	// Rounded down to whole samples: 227 cycles at 7.5 samples each would give 1702, not 1702.5.
	const int samples_per_line = int(float(cycles_per_line(modals)) * samples_per_cycle);
	// Must be worked out before the two members below are overwritten, as it compares against
	// their old values.
	const bool timing_changed = first || samples_per_cycle != samples_per_cycle_ ||
	                            samples_per_line != samples_per_line_ ||
	                            colour_cycles != colour_cycles_per_line(previous);
	samples_per_cycle_ = samples_per_cycle;
	samples_per_line_ = samples_per_line;

	// The gamma exponent is output over intended, so 2.2 against 2.8 gives about 0.79. Equal
	// gammas, or a brightness of exactly 1, leave that step out of the program altogether.
	if(!copy_shader_ || changed(&Modals::intended_gamma) || changed(&Modals::brightness)) {
		copy_shader_.reset();
		copy_shader_.emplace(api_, modals.brightness != 1.0f ? std::optional<float>(modals.brightness) : std::nullopt,
		                     output_gamma_ != modals.intended_gamma
		                         ? std::optional<float>(output_gamma_ / modals.intended_gamma)
		                         : std::nullopt);
	}

	if(!composition_buffer_) {
		composition_buffer_.emplace(api_, ProcessingWidth, ProcessingHeight, GL_TEXTURE1, GL_NEAREST, false, true);
	}

	const bool display_changed = changed(&Modals::display_type);
	if(modals.display_type != DisplayType::RGB) {
		scan_output_shader_ = Shader();

		if(composition_shader_.empty() || timing_changed || display_changed || changed(&Modals::input_data_type) ||
		   changed(&Modals::composite_colour_space) || changed(&Modals::unit_phase_offset)) {
			composition_shader_ = Shader();
			composition_shader_ =
			    composition_shader(api_, modals.input_data_type, modals.display_type, modals.composite_colour_space,
			                       WriteAreaSide, samples_per_cycle, modals.unit_phase_offset, WriteAreaSide,
			                       ProcessingWidth, ProcessingHeight, scan_vertices_, GL_TEXTURE0);
		}

		// S-Video already carries luminance and chrominance apart, so it skips separation and
		// demodulation reads the composition buffer on unit 1 instead of the separation buffer on
		// unit 2.
		const bool composite = is_composite(modals.display_type);
		if(composite) {
			// The separation buffer first: whether it holds half floats decides how its programs store chroma.
			const bool made = !separation_buffer_;
			if(made) {
				separation_buffer_.emplace(api_, ProcessingWidth, ProcessingHeight, GL_TEXTURE2, GL_NEAREST, false,
				                           true);
			}
			// A newly made buffer forces a rebuild, since the program depends on whether that
			// buffer is precise.
			if(separation_shader_.empty() || timing_changed || made) {
				separation_shader_ = Shader();
				separation_shader_ =
				    separation_shader(api_, samples_per_line, ProcessingWidth, ProcessingHeight, zone_vertices_,
				                      colour_cycles, GL_TEXTURE1, separation_buffer_->is_precise());
			}
		} else {
			separation_shader_ = Shader();
			separation_buffer_.reset();
		}

		// No test for a new separation buffer is needed: one is made only when composite is
		// entered from another state, and then the display type has changed or this program is
		// empty.
		if(demodulation_shader_.empty() || timing_changed || display_changed ||
		   changed(&Modals::composite_colour_space)) {
			demodulation_shader_ = Shader();
			demodulation_shader_ = demodulation_shader(
			    api_, modals.composite_colour_space, modals.display_type, samples_per_line, ProcessingWidth,
			    colour_cycles, ProcessingHeight, zone_vertices_, composite ? GL_TEXTURE2 : GL_TEXTURE1,
			    composite && separation_buffer_->is_precise());
		}
		if(!demodulation_buffer_) {
			// Linear filtering, unlike the buffers before it, because its lines are stretched to
			// the output size when painted.
			demodulation_buffer_.emplace(api_, ProcessingWidth, ProcessingHeight, GL_TEXTURE3, GL_LINEAR, false);
		}

		if(line_output_shader_.empty() || !fill_shader_ || timing_changed ||
		   changed(&Modals::expected_vertical_lines) || changed(&Modals::output_scale_x) ||
		   changed(&Modals::output_scale_y)) {
			line_output_shader_ = Shader();
			line_output_shader_ = line_output_shader(
			    api_, ProcessingWidth, ProcessingHeight, std::max(modals.expected_vertical_lines, 1),
			    modals.output_scale_x, samples_per_cycle, modals.output_scale_y, line_vertices_, GL_TEXTURE3);
			fill_shader_.reset();
			fill_shader_.emplace(api_, samples_per_line, ProcessingWidth, ProcessingHeight, zone_vertices_);
		}
	} else {
		composition_shader_ = Shader();
		separation_shader_ = Shader();
		demodulation_shader_ = Shader();
		line_output_shader_ = Shader();

		if(scan_output_shader_.empty() || changed(&Modals::input_data_type) ||
		   changed(&Modals::expected_vertical_lines) || changed(&Modals::output_scale_x) ||
		   changed(&Modals::output_scale_y)) {
			scan_output_shader_ = Shader();
			scan_output_shader_ = scan_output_shader(
			    api_, modals.input_data_type, std::max(modals.expected_vertical_lines, 1), modals.output_scale_x,
			    modals.output_scale_y, WriteAreaSide, WriteAreaSide, scan_vertices_, GL_TEXTURE0);
		}
	}

	// Set on each pass because a program rebuilt above has no alpha of its own yet; the transform
	// follows in update_transform() for the same reason.
	if(!scan_output_shader_.empty()) set_alpha(scan_output_shader_, OutputAlpha);
	if(!line_output_shader_.empty()) set_alpha(line_output_shader_, OutputAlpha);

	// Stored last, since the comparisons above need the previous modals, and before
	// update_transform(), which reads them.
	existing_modals_ = modals;
	update_transform();
}

// Needs both modals and an accumulation buffer, which can arrive in either order, so it is called
// after each changes and does nothing until both exist. The buffers are twice the output size in
// both directions, so their ratio equals the output's.
void ScanTarget::update_transform() {
	if(!accumulation_buffers_[0] || !existing_modals_) return;
	const auto matrix = output_transform(*existing_modals_, float(accumulation_buffers_[0]->get_width()) /
	                                                            float(accumulation_buffers_[0]->get_height()));
	if(!scan_output_shader_.empty()) set_scale(scan_output_shader_, matrix.data());
	if(!line_output_shader_.empty()) set_scale(line_output_shader_, matrix.data());
}

// Copies the ring entries from "from" up to but not including "to" to the start of the vertex
// buffer, so that instance 0 is the oldest, and returns how many there are. In a ring of 8, from 6
// to 2 copies entries 6 and 7 to slots 0 and 1, then 0 and 1 to slots 2 and 3, and returns 4.
// Equal positions mean empty, not full.
template <typename Record>
size_t ScanTarget::upload_records(const std::vector<Record> &ring, const VertexArray &vertices, size_t from,
                                  size_t to) {
	const size_t size = ring.size();
	from %= size;
	to %= size;
	vertices.bind_buffer();
	if(to >= from) {
		glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr((to - from) * sizeof(Record)), &ring[from]);
		return to - from;
	}
	const size_t head = size - from;
	glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(head * sizeof(Record)), &ring[from]);
	// Nothing is left to copy when the range ends exactly at the end of the ring, where "to" has
	// become 0.
	if(to)
		glBufferSubData(GL_ARRAY_BUFFER, GLintptr(head * sizeof(Record)), GLsizeiptr(to * sizeof(Record)), ring.data());
	return head + to;
}

// A non-empty line program implies that the demodulation buffer exists, as setup_pipeline() makes
// the buffer first.
void ScanTarget::paint_lines(size_t from, size_t to) {
	if(from == to || line_output_shader_.empty()) return;
	const size_t count = upload_records(lines_, line_vertices_, from, to);
	demodulation_buffer_->bind_texture();
	line_output_shader_.bind();
	line_vertices_.bind();
	glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(count));
}

void ScanTarget::paint_scans(size_t from, size_t to) {
	if(from == to || scan_output_shader_.empty()) return;
	const size_t count = upload_records(scans_, scan_vertices_, from, to);
	write_area_texture_->bind();
	scan_output_shader_.bind();
	scan_vertices_.bind();
	glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(count));
}

// The positions index the scan ring for RGB and the line ring otherwise; the caller must choose
// them to match.
void ScanTarget::paint(size_t from, size_t to) {
	if(is_rgb()) {
		paint_scans(from, to);
	} else {
		paint_lines(from, to);
	}
}

void ScanTarget::replace_accumulation_buffers(int output_width, int output_height) {
	const GLsizei width = GLsizei(output_width) * 2, height = GLsizei(output_height) * 2;
	if(accumulation_buffers_[0] && accumulation_buffers_[0]->get_width() == width &&
	   accumulation_buffers_[0]->get_height() == height) {
		return;
	}

	for(size_t n = 0; n < 2; n++) {
		// The replacement is filled while the old buffer still exists, because the copy reads the
		// old texture; only then does it take the old one's place.
		TextureTarget replacement(api_, width, height, AccumulationUnits[n], GL_NEAREST, true);
		if(accumulation_buffers_[n] && copy_shader_) {
			// Keep the picture across a resize.
			replacement.bind_framebuffer();
			accumulation_buffers_[n]->bind_texture();
			copy_shader_->perform(AccumulationUnits[n], 1.0f);
		}
		accumulation_buffers_[n] = std::move(replacement);
		accumulation_buffers_[n]->bind_texture();
	}
	update_transform();
}

void ScanTarget::update(int output_width, int output_height) {
	if(output_width <= 0 || output_height <= 0) return;

	if(fence_) {
		// A zero timeout only polls. The flush flag makes sure the fence has been sent to the GPU,
		// without which it might never signal.
		const GLenum status = glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
		if(status == GL_TIMEOUT_EXPIRED) {
			// The GPU is still busy with the previous update: skip a turn rather than queue behind it.
			metrics.announce_draw_status(lines_in_last_area_, 0.0, false);
			return;
		}
		glDeleteSync(fence_);
		fence_ = nullptr;
	}
	// A skipped turn leaves last_update_time_ alone, so the time reported here spans the skipped
	// turns too.
	const auto now = std::chrono::steady_clock::now();
	metrics.announce_draw_status(lines_in_last_area_, std::chrono::duration<double>(now - last_update_time_).count(),
	                             true);

	std::lock_guard consumer(modals_lock());
	// New modals first: a new sample size attaches a new write area, which restarts every ring position, and
	// an area taken before that would hand back positions from the old one.
	if(const Modals *const modals = get_new_modals())
		setup_pipeline(*modals);
	else
		std::vector<uint8_t>().swap(retired_write_area_);
	const OutputArea area = get_output_area();
	last_update_time_ = now;
	// Adding the ring size handles wrapping: in a ring of 100, a start of 98 and an end of 3 give
	// 5 lines.
	lines_in_last_area_ = (area.end.line + LineRingSize - area.start.line) % LineRingSize;

	if(!existing_modals_ || !copy_shader_) {
		// Nothing can be drawn yet; free the space so the producer is not left stuck.
		complete_output_area(area);
		return;
	}

	// Upload the write-area rows the new samples occupy, whole rows at a time.
	if(area.start.write_area_x != area.end.write_area_x || area.start.write_area_y != area.end.write_area_y) {
		const size_t sample_size = write_area_texture_->channels();
		const auto upload = [&](int first_row, int last_row) {
			glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, WriteAreaSide, last_row - first_row + 1,
			                write_area_texture_->format(), GL_UNSIGNED_BYTE,
			                &write_area_data_[size_t(first_row) * WriteAreaSide * sample_size]);
		};
		write_area_texture_->bind();
		// Rows are packed without padding, so the default four-byte row alignment cannot be
		// assumed.
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		// An end row above the start row means the samples wrapped, so the bottom and top of the
		// area are sent separately. The end row is included in either case.
		if(area.end.write_area_y >= area.start.write_area_y) {
			upload(area.start.write_area_y, area.end.write_area_y);
		} else {
			upload(area.start.write_area_y, WriteAreaSide - 1);
			upload(0, area.end.write_area_y);
		}
	}

	// The intermediate buffers hold signal values that must be replaced outright, not blended or
	// masked.
	glDisable(GL_BLEND);
	glDisable(GL_STENCIL_TEST);

	if(!is_rgb()) {
		// Compose the new scans into their lines.
		if(area.start.scan != area.end.scan) {
			const size_t count = upload_records(scans_, scan_vertices_, area.start.scan, area.end.scan);
			composition_buffer_->bind_framebuffer();
			write_area_texture_->bind();
			composition_shader_.bind();
			scan_vertices_.bind();
			glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(count));
		}

		// Decode the new lines, then blank them in the composition buffer for their next use.
		if(area.start.line != area.end.line) {
			// Each zone is a pair of first line and end line, the end excluded, taking four bytes.
			// In a ring of 100, going from 97 to 2 gives (97, 100) and (0, 2); going from 97 to 0
			// needs the first pair only.
			uint16_t zones[4];
			GLsizei zone_count = 1;
			zones[0] = uint16_t(area.start.line);
			if(area.end.line > area.start.line) {
				zones[1] = uint16_t(area.end.line);
			} else {
				zones[1] = uint16_t(LineRingSize);
				zones[2] = 0;
				zones[3] = uint16_t(area.end.line);
				zone_count = area.end.line ? 2 : 1;
			}
			zone_vertices_.bind_buffer();
			glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(zone_count * 4), zones);

			composition_buffer_->bind_texture();
			const bool composite = is_composite(existing_modals_->display_type);
			if(composite) {
				separation_buffer_->bind_framebuffer();
				separation_shader_.bind();
				zone_vertices_.bind();
				glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, zone_count);
			}

			demodulation_buffer_->bind_framebuffer();
			if(separation_buffer_) separation_buffer_->bind_texture();
			demodulation_shader_.bind();
			zone_vertices_.bind();
			glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, zone_count);

			// Blanking has to follow decoding, which reads these lines. Without it, parts of a
			// line that its next scans do not cover would still show the old signal.
			composition_buffer_->bind_framebuffer();
			if(composite) {
				fill_shader_->set_colour(0.0f, 0.0f, 0.0f, 0.0f);
			} else {
				fill_shader_->set_colour(0.0f, 0.5f, 0.5f, 1.0f);
			}
			zone_vertices_.bind();
			glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, zone_count);
		}
	}

	{
		// draw() takes the same lock, as it reads the accumulation buffers, their index and the
		// interlace flag changed below.
		std::lock_guard drawing(drawing_lock_);
		// Done while blending and the stencil test are still off, so that a picture carried across
		// a resize is copied as it stands.
		replace_accumulation_buffers(output_width, output_height);

		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glEnable(GL_STENCIL_TEST);
		glStencilFunc(GL_EQUAL, 0, GLuint(~0));
		// The test passes only where the stencil is 0 and a pass raises it to 1, so later quads of
		// the same frame leave that pixel alone.
		glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);

		// Paint frame by frame: at each boundary the finished frame's unpainted pixels go black if it was
		// complete, and painting moves to the buffer of the next field.
		const bool rgb = is_rgb();
		const size_t ring_size = rgb ? ScanRingSize : LineRingSize;
		size_t position = rgb ? area.start.scan : area.start.line;
		const size_t end = (rgb ? area.end.scan : area.end.line) % ring_size;
		accumulation_buffers_[accumulation_index_]->bind_framebuffer();
		for(size_t index = area.start.line_metadata; index != area.end.line_metadata;
		    index = (index + 1) % LineMetadataCount) {
			const LineMetadata metadata = line_metadata(index);
			// Distances are measured forwards from position. In a ring of 100 with position 90 and
			// end 10, 20 entries remain: a boundary at 95 is 5 away and is used, one at 50 is 60
			// away and is skipped, together with its change of frame.
			const size_t boundary = (rgb ? metadata.first_scan : metadata.first_line) % ring_size;
			// A boundary outside what remains of the area would send painting round the whole ring.
			if((boundary + ring_size - position) % ring_size > (end + ring_size - position) % ring_size) continue;

			paint(position, boundary);
			position = boundary;

			// Relies on the stencil left by the frame just painted, so it must come before the
			// clear.
			if(metadata.previous_frame_was_complete) full_display_rectangle_.draw(0.0f, 0.0f, 0.0f);

			// Clears the stencil of the buffer just finished, before the bind below moves on, so
			// that it is ready when its parity comes round again.
			glClear(GL_STENCIL_BUFFER_BIT);
			accumulation_index_ = metadata.field_parity & 1;
			accumulation_buffers_[accumulation_index_]->bind_framebuffer();
			frame_is_interlaced_ = metadata.is_interlaced;
		}
		// What follows the last boundary belongs to a frame still in progress. Its stencil is
		// kept, so the next update carries on where this one stops.
		paint(position, end);
	}

	// Placed after all of this update's commands, so that the next update can tell whether the GPU
	// has finished them.
	fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
	// The space can be released before the GPU finishes, because the buffer and texture uploads
	// copied the data out of the rings before returning.
	complete_output_area(area);
}

// Shows whatever has been accumulated so far and may run more or less often than update(). Until
// update() has made the accumulation buffers, nothing is copied. It changes blending and stencil
// state, which update() sets again for itself.
void ScanTarget::draw(int output_width, int output_height) {
	std::lock_guard drawing(drawing_lock_);
	glBindFramebuffer(GL_FRAMEBUFFER, target_framebuffer_);
	glViewport(0, 0, output_width, output_height);

	if(accumulation_buffers_[0] && copy_shader_) {
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glDisable(GL_STENCIL_TEST);

		if(frame_is_interlaced_) {
			// Both fields shown equally.
			accumulation_buffers_[0]->bind_texture();
			copy_shader_->perform(AccumulationUnits[0], 1.0f);
			accumulation_buffers_[1]->bind_texture();
			copy_shader_->perform(AccumulationUnits[1], 0.5f);
		} else {
			// The buffer not being painted goes down first as a base, and the current one is laid
			// over it, so areas the current frame has not reached yet still show a picture.
			const int other = 1 - accumulation_index_;
			accumulation_buffers_[other]->bind_texture();
			copy_shader_->perform(AccumulationUnits[other], 1.0f);
			accumulation_buffers_[accumulation_index_]->bind_texture();
			copy_shader_->perform(AccumulationUnits[accumulation_index_], 0.64f);
		}
		drawn_frame_is_interlaced_ = frame_is_interlaced_;
	}
}

#endif
