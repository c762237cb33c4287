// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the block tests for classes declared as data (TBlockDecl): the message numbers of
// the English catalogue, the properties every declaration must have, and what a new block of
// a class writes to a file, independent of the objects created before it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/CVX_TestBytes.h"
#include "model/CVX_ControlBlock.h"

namespace cvx::test {

// The numeric message ids of po/en.po in the source tree (read once).
const std::set<std::int32_t>& EnglishMessageNumbers();

// Expects that the block has a declaration, that its class data and its items are those the
// declaration names, in order, and that the declaration is sound: unique keys, known kinds,
// Min <= Default <= Max wherever a range is given, whole defaults of integer items, boolean
// defaults 0 or 1, choice defaults among non-empty choices, symbols on exactly the numeric
// items, and every caption, help, page, choice, label and long-name number in the English
// catalogue.  CreateFunction must make a function of class `functionClass` that knows the
// block.
void ExpectSoundDeclaration(TControlBlock& block, const char* functionClass);

// The bytes of the block as an object list, with the identifiers of the block and of every
// object it owns renumbered 1, 2, ... in tree order first (they come from a process-wide
// counter).
TBytes StoredBytes(TControlBlock& block);

// FNV-1a, 64 bits.
std::uint64_t Fnv1a64(const TBytes& bytes);

// What a new block of a class wrote before its items became a declaration table.  Made
// without a catalogue (labels are their message numbers), with the logic settings at their
// defaults and the noise seed 4242.
struct TStoredLayout {
  std::uint64_t Size;
  std::uint64_t Digest;
};

// A row of a family's class table: how to make a block, what a new one writes, the class of
// the function it runs.
struct TDeclaredClass {
  TControlBlock* (*Make)();
  TStoredLayout Stored;
  const char* FunctionClass;
};

template <class T>
TControlBlock* New() {
  return NewObject<T>();
}

// Expects that a new block (created by `make` under the conditions of TStoredLayout) writes
// `want`; prints the bytes otherwise.  To re-approve a deliberate change of the stored layout,
// replace the row by the size and digest the failure prints.
void ExpectStoredLayout(TControlBlock* (*make)(), const TStoredLayout& want);

}  // namespace cvx::test
