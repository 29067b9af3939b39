/*
 * Compiles GLSL shaders and links programs, turning a failure into a one-line message for the
 * caller. Both steps query OpenGL's status, and on failure fetch the log through InfoLog and
 * flatten it through WithLog. Nothing is kept between calls; the context behind gl must be
 * current, and the shaders attached before Link runs.
 */
#include "platform/GlShaderProgram.h"

#include <vector>

namespace {

using Gl = QOpenGLFunctions_3_3_Compatibility;

// The info log of a shader or a program, through that kind's two calls.
std::string InfoLog(Gl* gl, GLuint name, void (Gl::*getIv)(GLuint, GLenum, GLint*),
                    void (Gl::*getLog)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    (gl->*getIv)(name, GL_INFO_LOG_LENGTH, &length);
    // The length counts the terminating null, so 1 means an empty log.
    if (length <= 1) return {};
    std::vector<char> log(std::size_t(length) + 1, '\0');
    (gl->*getLog)(name, length, nullptr, log.data());
    return log.data();
}

std::string WithLog(const std::string& what, const std::string& log) {
    // A log of nothing but line breaks flattens to empty, and then what stands without a colon.
    const std::string line = GlShaderProgram::OneLine(log);
    return line.empty() ? what : what + ": " + line;
}

} // namespace

std::string GlShaderProgram::OneLine(const std::string& log) {
    std::string line;
    for (char c : log) {
        if (c == '\r') continue;
        if (c == '\n') {
            // Blank lines add no second separator: "a\n\nb\n" grows to "a; b; ", and the trim
            // below leaves "a; b".
            if (!line.empty() && line.back() != ' ') line += "; ";
            continue;
        }
        line += c;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
        line.pop_back();
    return line;
}

std::uint32_t GlShaderProgram::Compile(QOpenGLFunctions_3_3_Compatibility* gl, GLenum type,
                                       const char* source, std::string& failure) {
    const GLuint shader = gl->glCreateShader(type);
    gl->glShaderSource(shader, 1, &source, nullptr);
    gl->glCompileShader(shader);
    GLint ok = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    failure = WithLog(type == GL_VERTEX_SHADER ? "the vertex shader does not compile"
                                               : "the fragment shader does not compile",
                      InfoLog(gl, shader, &Gl::glGetShaderiv, &Gl::glGetShaderInfoLog));
    // Deleted only after InfoLog has read from it, since the log goes with the shader.
    gl->glDeleteShader(shader);
    return 0;
}

bool GlShaderProgram::Link(QOpenGLFunctions_3_3_Compatibility* gl, std::uint32_t program,
                           std::string& failure) {
    gl->glLinkProgram(program);
    GLint linked = 0;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return true;
    failure = WithLog("the shader program does not link",
                      InfoLog(gl, program, &Gl::glGetProgramiv, &Gl::glGetProgramInfoLog));
    return false;
}
