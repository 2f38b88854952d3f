// Area averaging onto the glass: each source row is first gathered along the glass axis its
// columns reach (one or two cells a pixel when scaling down), then added into the glass rows or
// columns its own span covers. The glass-sized sums are all the memory it keeps.
#include "scaling.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace epd::picture {

// The angle is clockwise: in begin's mapping a quarter turn takes the picture's top left pixel to
// the top right. Turn::automatic also gives 0, so resolve it through turn_for first.
int degrees_of(Turn turn) {
  switch (turn) {
    case Turn::quarter:
      return 90;
    case Turn::half:
      return 180;
    case Turn::three_quarters:
      return 270;
    default:
      return 0;
  }
}

// An automatic choice turns only pictures taller than wide; a square one stays as it is.
Turn turn_for(Turn choice, int width, int height) {
  if (choice != Turn::automatic) return choice;
  return height > width ? Turn::quarter : Turn::none;
}

namespace {

bool is_quarter(Turn turn) {
  return turn == Turn::quarter || turn == Turn::three_quarters;
}

}  // namespace

// choice_ keeps what the caller asked for, while turn_ holds what it resolves to for the current
// picture. They are separate because an automatic choice must be decided afresh from each
// picture's size.
GlassScaler::GlassScaler(Fit fit, Turn turn, int glass_width, int glass_height)
    : fit_(fit),
      choice_(turn),
      turn_(turn),
      glass_width_(glass_width),
      glass_height_(glass_height),
      sums_(static_cast<std::size_t>(glass_width) * glass_height, 0.0f) {}

double GlassScaler::scale_of(Fit fit, double width, double height, double glass_width,
                             double glass_height) {
  switch (fit) {
    case Fit::fit:
      return std::min(glass_width / width, glass_height / height);
    case Fit::fill:
      return std::max(glass_width / width, glass_height / height);
    default:
      return 1.0;
  }
}

// The largest factor by which the source may be shrunk beforehand while still keeping at least two
// pixels per glass cell along each axis. At a scale of 0.1, 8 gives 0.8 and is refused, 4 gives
// 0.4 and is returned. It works from choice_, so it does not depend on begin.
int GlassScaler::reduction_for(int width, int height) {
  const Turn turn = turn_for(choice_, width, height);
  const bool quarter = is_quarter(turn);
  const double scale = scale_of(fit_, quarter ? height : width, quarter ? width : height,
                                glass_width_, glass_height_);
  for (int reduction : {8, 4, 2}) {
    if (scale * reduction <= 0.5) return reduction;
  }
  return 1;
}

// Works out, for each source pixel along one axis, which glass cells it overlaps and by what
// length. Those lengths are the weights: over a fully covered cell they add up to 1, so the sums
// become averages without a division. At scale 0.4 and offset 0, pixel 2 spans 0.8 to 1.2 and
// gives 0.2 to cell 0 and 0.2 to cell 1.
GlassScaler::Axis GlassScaler::plan_axis(int source_length, bool reversed, double scale,
                                         double offset, int glass_length) {
  Axis axis;
  axis.spans.resize(static_cast<std::size_t>(source_length));
  for (int i = 0; i < source_length; i++) {
    const int position = reversed ? source_length - 1 - i : i;
    const double low = offset + position * scale, high = low + scale;
    Span& span = axis.spans[static_cast<std::size_t>(i)];
    span.weight = static_cast<int>(axis.weights.size());
    // Clamping to the glass crops here: a pixel wholly outside ends up with first above last and
    // keeps a count of 0.
    const int first = std::max(0, static_cast<int>(std::floor(low)));
    const int last = std::min(glass_length - 1, static_cast<int>(std::ceil(high)) - 1);
    span.first = first;
    for (int cell = first; cell <= last; cell++) {
      const double weight = std::min(high, cell + 1.0) - std::max(low, static_cast<double>(cell));
      if (weight <= 0) {
        // Keeps span.first on the cell that the span's first stored weight belongs to.
        if (span.count == 0) span.first = cell + 1;
        continue;
      }
      axis.weights.push_back(static_cast<float>(weight));
      span.count++;
    }
  }
  // A pixel at most one cell long touches at most two cells, so scaling down can use fixed pairs
  // of taps. One wider span leaves taps empty, which is how pixels() knows to take the general
  // loop.
  if (std::all_of(axis.spans.begin(), axis.spans.end(),
                  [](const Span& span) { return span.count <= 2; })) {
    axis.taps.resize(axis.spans.size());
    for (std::size_t i = 0; i < axis.spans.size(); i++) {
      const Span& span = axis.spans[i];
      if (span.count == 0) continue;
      const float* weights = &axis.weights[static_cast<std::size_t>(span.weight)];
      axis.taps[i] = {span.first, weights[0], span.count == 2 ? weights[1] : 0.0f};
    }
  }
  // The share of each cell that the picture covers along this axis. Five pixels at scale 0.5 from
  // offset 0 end at 2.5, so cells 0 and 1 get 1, cell 2 gets 0.5 and the rest 0.
  axis.coverage.resize(static_cast<std::size_t>(glass_length));
  const double start = offset, end = offset + source_length * scale;
  for (int cell = 0; cell < glass_length; cell++) {
    const double covered = std::min(end, cell + 1.0) - std::max(start, static_cast<double>(cell));
    axis.coverage[static_cast<std::size_t>(cell)] =
        static_cast<float>(std::clamp(covered, 0.0, 1.0));
  }
  return axis;
}

void GlassScaler::begin(int width, int height) {
  turn_ = turn_for(choice_, width, height);
  columns_to_lines_ = is_quarter(turn_);
  const int turned_width = columns_to_lines_ ? height : width;
  const int turned_height = columns_to_lines_ ? width : height;
  const double scale = scale_of(fit_, turned_width, turned_height, glass_width_, glass_height_);
  // Whole-cell offsets keep a 1:1 picture sharp: 501 pixels on 800 cells would start at 149.5 and
  // smear each pixel over two cells, but start at 150 instead. A negative offset crops the
  // picture.
  const double offset_x = std::round((glass_width_ - turned_width * scale) / 2);
  const double offset_y = std::round((glass_height_ - turned_height * scale) / 2);
  // Where each source axis lands, as the turn maps source (x, y) to turned (u, v): none (x, y);
  // quarter (height - 1 - y, x); half (width - 1 - x, height - 1 - y); three quarters
  // (y, width - 1 - x).
  switch (turn_) {
    case Turn::quarter:
      source_columns_ = plan_axis(width, false, scale, offset_y, glass_height_);
      source_rows_ = plan_axis(height, true, scale, offset_x, glass_width_);
      break;
    case Turn::half:
      source_columns_ = plan_axis(width, true, scale, offset_x, glass_width_);
      source_rows_ = plan_axis(height, true, scale, offset_y, glass_height_);
      break;
    case Turn::three_quarters:
      source_columns_ = plan_axis(width, true, scale, offset_y, glass_height_);
      source_rows_ = plan_axis(height, false, scale, offset_x, glass_width_);
      break;
    default:
      source_columns_ = plan_axis(width, false, scale, offset_x, glass_width_);
      source_rows_ = plan_axis(height, false, scale, offset_y, glass_height_);
      break;
  }
  // One cell more than the glass axis: the far tap of a pixel that reaches only the last cell.
  line_.assign(static_cast<std::size_t>(columns_to_lines_ ? glass_height_ : glass_width_) + 1,
               0.0f);
  std::fill(sums_.begin(), sums_.end(), 0.0f);
  begun_ = true;
}

namespace {

// The pixels i from `start` to before `end` of `count` whose columns first + i * step lie from 0
// to before `columns`.
std::pair<int, int> within(int first, int step, int count, int columns) {
  if (first >= columns) return {0, 0};
  if (step > 0) {
    // Rounds up to the first pixel at or past column 0. With first -3, step 2 and 5 columns, start
    // is 2 and end is 4: columns 1 and 3.
    const int start = first < 0 ? (step - 1 - first) / step : 0;
    return {start, std::max(start, std::min(count, (columns - first + step - 1) / step))};
  }
  if (first < 0) return {0, 0};
  return {0, step < 0 ? std::min(count, first / -step + 1) : count};
}

}  // namespace

// Contributions only add up, so rows may come in any order and in pieces, as interlaced passes
// deliver them; a pixel handed over twice counts twice.
void GlassScaler::pixels(int y, int first, int step, int count, const float* grey) {
  if (!begun_ || y < 0 || y >= static_cast<int>(source_rows_.spans.size())) return;
  const Span& row_span = source_rows_.spans[static_cast<std::size_t>(y)];
  if (row_span.count == 0) return;
  const int columns = static_cast<int>(source_columns_.spans.size());
  const int cells = static_cast<int>(line_.size()) - 1;
  // An empty range until a pixel reaches the glass; it limits which cells are added and cleared
  // below.
  int low = cells, high = -1;
  if (!source_columns_.taps.empty()) {
    // Adds a zero where a pixel reaches one cell or none, which leaves each sum as it is.
    const Taps* taps = source_columns_.taps.data();
    float* line = line_.data();
    const auto [start, end] = within(first, step, count, columns);
    for (int i = start, x = first + start * step; i < end; i++, x += step) {
      const Taps& tap = taps[x];
      line[tap.first] += tap.near * grey[i];
      line[tap.first + 1] += tap.far * grey[i];
    }
    low = 0;
    high = cells - 1;
  }
  for (int i = 0, x = first; source_columns_.taps.empty() && i < count && x < columns;
       i++, x += step) {
    if (x < 0) continue;
    const Span& span = source_columns_.spans[static_cast<std::size_t>(x)];
    if (span.count == 0) continue;
    const float* weights = &source_columns_.weights[static_cast<std::size_t>(span.weight)];
    for (int j = 0; j < span.count; j++)
      line_[static_cast<std::size_t>(span.first + j)] += weights[j] * grey[i];
    low = std::min(low, span.first);
    high = std::max(high, span.first + span.count - 1);
  }
  if (high < low) return;
  const float* row_weights = &source_rows_.weights[static_cast<std::size_t>(row_span.weight)];
  for (int j = 0; j < row_span.count; j++) {
    const int cross = row_span.first + j;
    const float weight = row_weights[j];
    for (int along = low; along <= high; along++) {
      const std::size_t index = columns_to_lines_
                                    ? static_cast<std::size_t>(along) * glass_width_ + cross
                                    : static_cast<std::size_t>(cross) * glass_width_ + along;
      sums_[index] += weight * line_[static_cast<std::size_t>(along)];
    }
  }
  // line_ must be all zero again for the next call, or this row's grey would leak into it. The
  // range runs one past high to include the extra far-tap cell.
  std::fill(line_.begin() + low, line_.begin() + high + 2, 0.0f);
}

GreyImage GlassScaler::result() const {
  GreyImage image(glass_width_, glass_height_);
  if (!begun_) return image;
  // After a quarter turn the source rows lie across the glass columns, so the two plans swap
  // roles.
  const Axis& columns = columns_to_lines_ ? source_rows_ : source_columns_;
  const Axis& lines = columns_to_lines_ ? source_columns_ : source_rows_;
  for (int y = 0; y < glass_height_; y++) {
    for (int x = 0; x < glass_width_; x++) {
      const float covered = columns.coverage[static_cast<std::size_t>(x)] *
                            lines.coverage[static_cast<std::size_t>(y)];
      // The uncovered share of a cell counts as white: a black picture covering half a cell gives
      // 0.5. Covered cells whose rows never arrived stay black. The clamp takes off rounding
      // errors.
      const float level = sums_[static_cast<std::size_t>(y) * glass_width_ + x] + (1.0f - covered);
      image.at(x, y) = std::clamp(level, 0.0f, 1.0f);
    }
  }
  return image;
}

// Marks with 1 the cells at least half covered by area, and all cells before begin. A corner cell
// covered 0.7 along both axes has a share of 0.49 and gets 0.
std::vector<uint8_t> GlassScaler::covered() const {
  std::vector<uint8_t> cells(static_cast<std::size_t>(glass_width_) * glass_height_, 1);
  if (!begun_) return cells;
  const Axis& columns = columns_to_lines_ ? source_rows_ : source_columns_;
  const Axis& lines = columns_to_lines_ ? source_columns_ : source_rows_;
  for (int y = 0; y < glass_height_; y++) {
    for (int x = 0; x < glass_width_; x++) {
      const float share = columns.coverage[static_cast<std::size_t>(x)] *
                          lines.coverage[static_cast<std::size_t>(y)];
      cells[static_cast<std::size_t>(y) * glass_width_ + x] = share >= 0.5f ? 1 : 0;
    }
  }
  return cells;
}

}  // namespace epd::picture
