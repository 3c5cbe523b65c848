// A studio document on a small synthetic layer, and helpers that wait for
// the window's asynchronous work (frames) while the event loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "panel_view.h"

namespace mvtest {

class StudioTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    mv::studio::Document &doc() { return *doc_; }
    // A layer of w x h with a pattern that shows every displacement.
    static std::shared_ptr<mv::headless::Image> PatternLayer(int w, int h);
    // Stores a sample mesh file as the Distortion Mesh value.
    void LoadMesh(const std::string &sample_name);
    std::vector<std::uint8_t> MeshBytes();

    std::unique_ptr<mv::studio::Document> doc_;
};

// Runs the event loop until the view shows the newest frame it asked for.
::testing::AssertionResult WaitForFrame(mv::studio::PanelView &view);
// Shows a widget at a size and lets it lay out.
void ShowAt(QWidget &widget, int w, int h);
// The panel point of a layer point.
QPoint PanelPoint(mv::studio::PanelView &view, QPointF layer);
// A left-button drag between layer points, in small steps as a hand makes them.
void DragInLayer(mv::studio::PanelView &view, QPointF from, QPointF to,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Answers the next message boxes the application shows (within 30 s), one
// button a box, in order: the button whose text is given ("Save", "Discard",
// "Cancel", "Recover", "OK"). Each box's text and informative text are added
// to the returned list as it is answered.
std::shared_ptr<QStringList> AnswerBoxes(const QStringList &buttons);

}  // namespace mvtest
