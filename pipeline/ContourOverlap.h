#pragma once
// Whether the contours of a glyph overlap or touch one another once their
// points are whole units: renderers fill such glyphs well enough, but font
// checkers flag them and a hinter may pull the parts apart.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

// Contours as the contour strings hold their points (x negated for an
// off-curve point), contour i ending before Points[Ends[i]]. Curves are
// followed as TrueType draws them, each quadratic piece in four lines.
// Only contours whose boxes meet are looked at closely.
bool ContoursMeet(const std::vector<TPoint>& Points, const std::vector<uint32_t>& Ends);
