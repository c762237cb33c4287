// SPDX-License-Identifier: GPL-3.0-or-later
// Inserting objects of the program's own format (paste, "Insert picture, drawing"): the objects
// read are sifted by what the window accepts, and those that are left are placed at the target
// point with a small random shift, their first connection node (or their top-left corner) on
// the grid.  The clipboard and the file dialog are the window's; user-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/CVX_Geometry.h"

namespace cvx {

class TCopyObject;
class TDrawObject;
class TExtReader;
class TGroupObject;

// Whether a window takes an object: a drawing window takes every draw object, the symbol view
// of a custom block only objects without connection nodes.
using TAcceptObject = std::function<bool(const TDrawObject& obj)>;

// Objects read for insertion.
struct TInsertion {
  // The accepted objects in the order read; they belong to nothing yet.
  std::vector<std::unique_ptr<TDrawObject>> Objects;
  // "No valid objects for loading or inserting" when nothing was accepted, else empty.
  std::string Message;
};

// Takes over the objects read and frees every one that is not a draw object or that accept
// refuses.
TInsertion SiftInsertion(std::vector<TCopyObject*> objects, const TAcceptObject& accept);
// A selection file or the clipboard's own format (header kind 3 and an object list, as
// ReadSelection reads it), sifted.  Throws what ReadSelection throws: EFileFormatError for a
// header that is not recognised or of another kind, and the stream's read errors; nothing is
// left over then.
TInsertion ReadInsertion(TExtReader& reader, const TAcceptObject& accept);

// How far inserted objects move: the centre of their united bounds goes to target, shifted by
// jitter (the caller's random -1000 .. 999 in each direction); then, when an object has
// connection nodes, the first node of the first such object is put on the grid, otherwise
// the top-left corner of the united bounds.  snap maps a logical point to the grid.
TPoint InsertionOffset(const std::vector<TDrawObject*>& objects, const TPoint& target,
                       const TPoint& jitter, const std::function<TPoint(TPoint)>& snap);

// Adds the objects to the container in order (they are told its window), moves them all by
// InsertionOffset and answers them, now owned by the container, for the selection.  Nothing
// happens for an empty insertion.
std::vector<TDrawObject*> InsertObjects(TGroupObject& container, TInsertion& insertion,
                                        const TPoint& target, const TPoint& jitter,
                                        const std::function<TPoint(TPoint)>& snap);

}  // namespace cvx
