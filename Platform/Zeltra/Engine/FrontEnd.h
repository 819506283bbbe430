#pragma once
// What the frame loop drives on the presentation side: input at the start of a frame, drawing at its end.

namespace Zeltra {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Reads pending input and dispatches it (e.g. Button::Click) on the main thread.
    virtual void ProcessInput() = 0;
    // Draws the open scenes.
    virtual void Render() = 0;
};

}  // namespace Zeltra
