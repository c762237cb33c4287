// SPDX-License-Identifier: GPL-3.0-or-later
// Test main of the Qt layer: a GUI application object (fonts and images need one) on the
// offscreen platform unless another platform is asked for.
#include <gtest/gtest.h>
#include <QGuiApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
