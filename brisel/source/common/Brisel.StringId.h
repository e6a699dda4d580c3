// The engine's name vocabulary: every tag, attribute, pseudo-class, property and at-rule name is
// interned once into one process-wide table and handled as an integer id from then on. Ids 0 to
// 380 are the fixed vocabulary below, so code tests a known name with an integer comparison;
// other names get the next free id when first interned and keep it until the process ends.
// The table has no lock: names are interned and looked up on the user-interface thread only.
// The table only grows, so nothing may intern names that a document generates per host or per
// tick when the name is only compared: such lookups go through BriselFindId, which never adds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One X(name) per fixed id, in id order; "_" in a name stands for "-" in its text.
#define BRISEL_STRING_IDS(X) \
  X(a) X(abbr) X(acronym) X(address) X(applet) X(area) X(article) X(aside) X(audio) X(b) \
  X(base) X(basefont) X(bdi) X(bdo) X(bgsound) X(big) X(blink) X(blockquote) X(body) X(br) \
  X(button) X(canvas) X(caption) X(center) X(cite) X(code) X(col) X(colgroup) X(data) X(datalist) \
  X(dd) X(del) X(desc) X(details) X(dfn) X(dialog) X(dir) X(div) X(dl) X(dt) \
  X(em) X(embed) X(fieldset) X(figcaption) X(figure) X(footer) X(foreignobject) X(form) X(frame) X(frameset) \
  X(h1) X(h2) X(h3) X(h4) X(h5) X(h6) X(head) X(header) X(hgroup) X(hr) \
  X(html) X(i) X(iframe) X(image) X(img) X(input) X(ins) X(isindex) X(kbd) X(keygen) \
  X(label) X(legend) X(li) X(link) X(listing) X(main) X(malignmark) X(map) X(mark) X(marquee) \
  X(math) X(menu) X(menuitem) X(meta) X(meter) X(mglyph) X(mi) X(mn) X(mo) X(ms) \
  X(mtext) X(multicol) X(nav) X(nextid) X(nobr) X(noembed) X(noframes) X(noscript) X(object) X(ol) \
  X(optgroup) X(option) X(output) X(p) X(param) X(picture) X(plaintext) X(pre) X(progress) X(q) \
  X(rb) X(rp) X(rt) X(rtc) X(ruby) X(s) X(samp) X(script) X(search) X(section) \
  X(select) X(small) X(source) X(spacer) X(span) X(strike) X(strong) X(style) X(sub) X(summary) \
  X(sup) X(svg) X(table) X(tbody) X(td) X(template) X(textarea) X(tfoot) X(th) X(thead) \
  X(time) X(title) X(tr) X(track) X(tt) X(u) X(ul) X(var) X(video) X(wbr) \
  X(xmp) X(annotation_xml) X(_tag_before) X(_tag_after) X(before) X(after) X(root) X(only_child) X(only_of_type) X(first_child) \
  X(first_of_type) X(last_child) X(last_of_type) X(nth_child) X(nth_of_type) X(nth_last_child) X(nth_last_of_type) X(is) X(not) X(lang) \
  X(active) X(hover) X(checked) X(disabled) X(enabled) X(focus) X(focus_within) X(empty) X(background) X(background_color) \
  X(background_image) X(background_image_baseurl) X(background_repeat) X(background_origin) X(background_clip) X(background_attachment) X(background_size) X(background_position) X(background_position_x) X(background_position_y) \
  X(background_gradient) X(border) X(border_width) X(border_style) X(border_color) X(border_spacing) X(_brisel_border_spacing_x) X(_brisel_border_spacing_y) X(border_top) X(border_right) \
  X(border_bottom) X(border_left) X(border_top_style) X(border_right_style) X(border_bottom_style) X(border_left_style) X(border_top_width) X(border_right_width) X(border_bottom_width) X(border_left_width) \
  X(border_top_color) X(border_right_color) X(border_bottom_color) X(border_left_color) X(border_radius) X(border_radius_x) X(border_radius_y) X(border_top_left_radius) X(border_top_right_radius) X(border_bottom_right_radius) \
  X(border_bottom_left_radius) X(border_top_left_radius_x) X(border_top_right_radius_x) X(border_bottom_right_radius_x) X(border_bottom_left_radius_x) X(border_top_left_radius_y) X(border_top_right_radius_y) X(border_bottom_right_radius_y) X(border_bottom_left_radius_y) X(outline) \
  X(outline_width) X(outline_style) X(outline_color) X(list_style) X(list_style_type) X(list_style_position) X(list_style_image) X(list_style_image_baseurl) X(margin) X(margin_top) \
  X(margin_right) X(margin_bottom) X(margin_left) X(padding) X(padding_top) X(padding_right) X(padding_bottom) X(padding_left) X(font) X(font_family) \
  X(font_style) X(font_variant) X(font_variant_caps) X(font_weight) X(font_size) X(line_height) X(text_decoration) X(text_decoration_style) X(text_decoration_line) X(text_decoration_color) \
  X(text_decoration_thickness) X(text_emphasis) X(text_emphasis_style) X(text_emphasis_color) X(text_emphasis_position) X(white_space) X(text_align) X(vertical_align) X(color) X(width) \
  X(height) X(min_width) X(min_height) X(max_width) X(max_height) X(position) X(overflow) X(overflow_x) X(overflow_y) X(display) \
  X(visibility) X(user_select) X(appearance) X(box_sizing) X(z_index) X(float) X(clear) X(text_indent) X(top) X(right) \
  X(bottom) X(left) X(cursor) X(content) X(border_collapse) X(table_layout) X(text_transform) X(transform) X(transform_origin) X(flex) \
  X(flex_flow) X(flex_direction) X(flex_wrap) X(justify_content) X(align_items) X(align_content) X(align_self) X(flex_grow) X(flex_shrink) X(flex_basis) \
  X(gap) X(row_gap) X(column_gap) X(grid_gap) X(grid_row_gap) X(grid_column_gap) X(grid_template_columns) X(grid_template_rows) X(grid_column_start) X(grid_column_end) \
  X(grid_row_start) X(grid_row_end) X(grid_column) X(grid_row) X(justify_items) X(justify_self) X(caption_side) X(order) X(opacity) X(overflow_wrap) \
  X(word_wrap) X(fill) X(stroke) X(stroke_width) X(fill_opacity) X(stroke_opacity) X(fill_rule) X(counter_reset) X(counter_increment) X(deg) \
  X(grad) X(rad) X(turn) X(initial) X(auto) X(none) X(linear_gradient) X(repeating_linear_gradient) X(radial_gradient) X(repeating_radial_gradient) \
  X(conic_gradient) X(repeating_conic_gradient) X(charset) X(layer) X(import) X(media) X(font_face) X(supports) X(and) X(or) \
  X(boolean) X(plain) X(range) X(discrete) X(integer) X(length) X(resolution) X(ratio) X(keyword) X(orientation) \
  X(portrait) X(landscape) X(prefers_color_scheme) X(light) X(dark) X(device_width) X(device_height) X(aspect_ratio) X(device_aspect_ratio) X(color_index) \
  X(monochrome) \

#define BRISEL_DECLARE_STRING_ID(Name) bsid_##Name,
enum TBriselStringId : int16_t { BRISEL_STRING_IDS(BRISEL_DECLARE_STRING_ID) };
#undef BRISEL_DECLARE_STRING_ID

// Number of fixed ids; an id at or above it is a run-time name.
inline constexpr int32_t BriselFixedIdCount = 381;
// The empty string and "*", interned right after the vocabulary.
inline constexpr int32_t BriselEmptyId = 381;
inline constexpr int32_t BriselStarId = 382;

// The properties whose declared values the style store keeps as text.
inline constexpr std::array<TBriselStringId, 6> BriselSvgPresentationPropIds = {
    bsid_fill, bsid_stroke, bsid_stroke_width, bsid_fill_opacity, bsid_stroke_opacity, bsid_fill_rule};

// Interns Name with ASCII letters lower-cased; a custom property name ("--" followed by at
// least one character) is interned as written.
int32_t BriselId(std::string_view Name);
// Interns Name exactly as written.
int32_t BriselIdCS(std::string_view Name);
// The id BriselId would return, or -1 when the name is not in the table; never adds a name.
int32_t BriselFindId(std::string_view Name);
// The id BriselIdCS would return, or -1 when the name is not in the table; never adds a name.
int32_t BriselFindIdCS(std::string_view Name);
// The text of an id; empty for an id outside the table. The reference stays valid for the
// whole process.
const std::string& BriselStr(int32_t Id);
// A custom property name, or a name that (lower-cased) is one of the fixed property names.
// Never adds a name.
bool BriselIsPropertyName(std::string_view Name);
// Number of names in the table (fixed and run-time).
int32_t BriselInternTableSize();
