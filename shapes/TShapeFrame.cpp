/*
 * Collects the mapping tables, sub-pixel offsets, sample count and thread count for a shape's
 * build, or returns an empty frame when a needed table is absent.
 */
#include "shapes/TShapeFrame.h"

#include "engine/TEffView.h"
#include "engine/TOptBlock.h"

TShapeFrame TShapeFrame::Of(TEffView& view, const TOptBlock& options, std::uint8_t antialias, int threads) {
    TShapeFrame frame;
    // A cell the view refused has no planes.
    if (!view.Plane(0) || !view.SampledPicture()) return frame;
    MappingTables& tables = view.BaseTables();
    if (!tables.HasCoords()) return frame;
    if (antialias != 0 && !tables.SubA()) return frame;
    frame.tables = &tables;
    // These point into the options block, which must outlive the frame.
    frame.offX = options.subPixelX.data();
    frame.offY = options.subPixelY.data();
    frame.samples = SampleCount(antialias, tables.SubB() != nullptr);
    frame.threads = threads;
    return frame;
}
