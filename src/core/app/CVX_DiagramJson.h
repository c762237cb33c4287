// SPDX-License-Identifier: GPL-3.0-or-later
// Drawings as short JSON descriptions: catalogue blocks with names of their own, their
// parameters, optional positions, wires between numbered ports and the time settings.
// BuildDiagram turns a description into a document (laying out the blocks that have no
// position), DumpDiagram describes a document so that building the description gives it back.
// The command-line runner and the example drawings use it; the format is in the README.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cvx {

class TWindowContents;

// A description that cannot be built: malformed JSON, an unknown member or class, a value
// out of range, a wire to a port that does not exist.  The message names the place in the
// description ("blocks[2].params.K: ...").
class EDiagramJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a description may hold at most; more is refused.
namespace DiagramLimits {
inline constexpr std::size_t MaxBlocks = 100000;
inline constexpr std::size_t MaxWires = 400000;
inline constexpr std::size_t MaxNameLength = 255;
// Positions are logical units (0.01 mm); this keeps every block within 100 m of the origin.
inline constexpr long long MaxCoordinate = 10000000;
}  // namespace DiagramLimits

// Registers every class a description may name or a document may hold: draw objects, control
// blocks, the linear and source blocks of the catalogue, chart data.  Idempotent.
void RegisterDiagramClasses();

// A new document from a description.  Blocks are created in description order and wires
// after them; blocks without "pos" are laid out left to right along the signal flow (feedback
// wires are routed below).  The drawing gets ApplyChanges.  Throws EDiagramJsonError; nothing
// is kept from a description that fails.
std::unique_ptr<TWindowContents> BuildDiagram(std::string_view json);

// The description of a document's top-level catalogue blocks (with their positions, the
// parameters that differ from a new block of the class and the coefficient data of rational
// blocks), of the wires between their ports (a path through several wires and junctions
// becomes one wire from the driving port) and of the time settings.  Other objects (texts,
// pictures, custom blocks) are not described.  Names are the blocks' labels made unique.
std::string DumpDiagram(const TWindowContents& document);

}  // namespace cvx
