#pragma once
// Compiling and linking the rooms' GLSL programs. A step that fails reads
// its info log and hands it back as one line of text, so the reason reaches
// the one line the saver writes to standard error instead of being lost.
#include <QOpenGLFunctions_3_3_Compatibility>

#include <cstdint>
#include <string>

class GlShaderProgram {
  public:
    // The compiled shader of type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER);
    // 0 when it does not compile, the shader deleted and failure set to
    // what went wrong with the compiler's log.
    static std::uint32_t Compile(QOpenGLFunctions_3_3_Compatibility* gl, GLenum type, const char* source,
                                 std::string& failure);
    // Links program; false with the linker's log in failure when it does
    // not link. The program is left to the caller either way.
    static bool Link(QOpenGLFunctions_3_3_Compatibility* gl, std::uint32_t program, std::string& failure);
    // A log as one line: line breaks become "; ", trailing ones go.
    static std::string OneLine(const std::string& log);
};
