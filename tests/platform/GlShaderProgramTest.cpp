// A shader program that does not build says which step failed and what the
// driver said, on one line: that line is all the user gets on standard
// error.
#include "platform/GlShaderProgram.h"
#include "support/GlDriverPin.h"
#include "support/RoomsMaySkip.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLVersionFunctionsFactory>

#include <string>

namespace {

// The fragment source below reads coord under the same name and type, vec2. The link case depends
// on that match, so change both sources together.
const char* const kGoodVertex = "#version 330\n"
                                "layout(location=0) in vec3 pos;\n"
                                "out vec2 coord;\n"
                                "void main() { coord = pos.xy; gl_Position = vec4(pos, 1.0); }\n";
const char* const kGoodFragment = "#version 330\n"
                                  "in vec2 coord;\n"
                                  "out vec4 outcol;\n"
                                  "void main() { outcol = vec4(coord, 0.0, 1.0); }\n";
// Compiles, but a program needs a main in every stage to link.
const char* const kFragmentWithoutMain = "#version 330\n"
                                         "out vec4 outcol;\n"
                                         "void shade() { outcol = vec4(1.0); }\n";
// The error sits inside main, after a valid version line, so one text can fail either stage.
const char* const kBroken = "#version 330\n"
                            "void main() { this is not glsl; }\n";

struct BuildCase {
    // Becomes part of the generated test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* vertex;
    const char* fragment;
    // What the failure begins with; empty when the program links.
    const char* failure;
};

class GlShaderBuild : public ::testing::TestWithParam<BuildCase> {
  protected:
    void SetUp() override {
        testsupport::KeepGlDriverLoaded();
        // Surface and context take one format, since making the context current needs a surface
        // compatible with it.
        const QSurfaceFormat format = testsupport::RoomsGlFormat();
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        // The order matters: a context can be made current only once it exists, and only on a
        // valid surface.
        if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
            return testsupport::RoomsDidNotStart("no OpenGL context for the rooms' shaders");
        // Null when the context cannot offer these functions. The context owns the object, so it
        // must not be deleted here.
        gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(&context);
        if (!gl) return testsupport::RoomsDidNotStart("no OpenGL 3.3 compatibility context here");
    }

    // Builds the case's program as the rooms do; the failure text, empty
    // when it links.
    std::string Build(const BuildCase& c) {
        // Shared by all three steps. A step runs only if the ones before it gave a shader, so the
        // text comes from the first failure: with a broken vertex source, fs stays 0 and no
        // program is made.
        std::string failure;
        const std::uint32_t vs = GlShaderProgram::Compile(gl, GL_VERTEX_SHADER, c.vertex, failure);
        const std::uint32_t fs =
            vs ? GlShaderProgram::Compile(gl, GL_FRAGMENT_SHADER, c.fragment, failure) : 0;
        if (vs && fs) {
            const std::uint32_t program = gl->glCreateProgram();
            gl->glAttachShader(program, vs);
            gl->glAttachShader(program, fs);
            GlShaderProgram::Link(gl, program, failure);
            // Deleting the program detaches its shaders. While attached, a deleted shader is only
            // marked for deletion.
            gl->glDeleteProgram(program);
        }
        if (vs) gl->glDeleteShader(vs);
        if (fs) gl->glDeleteShader(fs);
        return failure;
    }

    // Declared before the context so that it is destroyed after it, as members go in reverse
    // order.
    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_3_3_Compatibility* gl = nullptr;
};

TEST_P(GlShaderBuild, FailureNamesTheStepAndCarriesTheLogOnOneLine) {
    const BuildCase& c = GetParam();
    const std::string failure = Build(c);
    const std::string expected = c.failure;
    if (expected.empty()) {
        EXPECT_EQ(failure, "");
        return;
    }
    // A failure shorter than the prefix simply compares unequal. The assertion stops the test
    // here, as the length check below counts from the prefix: 36 characters for the vertex case,
    // so at least 39 in all.
    ASSERT_EQ(failure.compare(0, expected.size(), expected), 0) << failure;
    // The driver's own words follow the step, on the same line.
    EXPECT_GT(failure.size(), expected.size() + 2) << failure;
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
}

// Each prefix must match the production wording to the letter, including the colon and space
// before the log.
INSTANTIATE_TEST_SUITE_P(Steps, GlShaderBuild,
                         ::testing::Values(BuildCase{"Links", kGoodVertex, kGoodFragment, ""},
                                           BuildCase{"VertexDoesNotCompile", kBroken, kGoodFragment,
                                                     "the vertex shader does not compile: "},
                                           BuildCase{"FragmentDoesNotCompile", kGoodVertex, kBroken,
                                                     "the fragment shader does not compile: "},
                                           BuildCase{"ProgramDoesNotLink", kGoodVertex, kFragmentWithoutMain,
                                                     "the shader program does not link: "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A break between lines becomes a semicolon and a space, while breaks at the end vanish, so a log
// of nothing but breaks comes out empty.
TEST(GlShaderLog, ALogOfSeveralLinesBecomesOne) {
    EXPECT_EQ(GlShaderProgram::OneLine("0:2(14): error: syntax error\n0:3(1): error: x\n\n"),
              "0:2(14): error: syntax error; 0:3(1): error: x");
    EXPECT_EQ(GlShaderProgram::OneLine("\r\n"), "");
    EXPECT_EQ(GlShaderProgram::OneLine("one"), "one");
}

} // namespace
