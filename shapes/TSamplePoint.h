#pragma once
// A sample's mapped point in cell coordinates, as every shape family hands it
// to the table writer.
struct TSamplePoint {
    float x = 0.0f;
    float y = 0.0f;
};
