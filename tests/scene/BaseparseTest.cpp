/*
 * Parses scene texts and checks the scene they build, the messages they cause and the moment at
 * which each piece of work is done. The parser leaves its results in globals: the object and light
 * lists, the background and the camera. The Parsing fixture resets them around each test, feeds
 * text through parse and keeps what was written to standard error. Lists are read from the head,
 * where the newest item stands, so index 0 is the last object of a text. Several parses in one
 * test add to the same scene unless Scene_reset is called between them.
 */
#include "scene/Baseparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <source_location>
#include <string>
#include <vector>

#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "scene/Baselex.h"
#include "support/Fatal.h"
#include "support/Process.h"
#include "support/Redirect.h"
#include "support/ScannerInput.h"
#include "support/SceneWriter.h"

namespace {

// The colour an object is expected to have when its text gives no pigment.
const Color grey{127, 127, 127};

class Parsing : public testing::Test {
protected:
    // The reset must come first, because it clears global_parameters as well. The five values come
    // back in the camera as zoom 2, world size 4 by 3 and 320 by 240 pixels.
    void SetUp() override
    {
        Scene_reset();
        global_parameters = Parameters_create(2, 4, 3, 320, 240);
    }

    void TearDown() override { Scene_reset(); }

    // Parses text as the whole input, on top of the scene built so far; keeps
    // what yyparse wrote to standard error.
    int parse(const std::string& text)
    {
        const ScannerInput input(text);
        int result = 0;
        // The call runs inside the capture, so its result is carried out through a reference.
        // errors_ is replaced by each parse, not extended.
        errors_ = capturedStderr([&] { result = yyparse(); });
        return result;
    }

    // Collects the objects from head to tail, the reverse of the order in the text: for a plane
    // followed by a sphere, index 0 is the sphere.
    static std::vector<const Object*> objects()
    {
        std::vector<const Object*> found;
        for (ObjectList list = global_objectList; !ObjectList_isEmpty(list); list = ObjectList_tail(list))
            found.push_back(ObjectList_head(list));
        return found;
    }

    static std::vector<Light> lights()
    {
        std::vector<Light> found;
        for (LightList list = global_lightList; !LightList_isEmpty(list); list = LightList_tail(list))
            found.push_back(LightList_head(list));
        return found;
    }

    // The primitive is an untyped pointer, and the object's type tells which class to cast it to.
    // The list from objects() is a temporary, but the object it points to belongs to the scene. An
    // index past the end makes at() throw.
    static const Sphere& sphereAt(size_t index)
    {
        const Object* object = objects().at(index);
        EXPECT_EQ(object->type, OBJECT_SPHERE);
        return *static_cast<const Sphere*>(object->primitive);
    }

    static const Plane& planeAt(size_t index)
    {
        const Object* object = objects().at(index);
        EXPECT_EQ(object->type, OBJECT_PLANE);
        return *static_cast<const Plane*>(object->primitive);
    }

    static const Triangle& triangleAt(size_t index)
    {
        const Object* object = objects().at(index);
        EXPECT_EQ(object->type, OBJECT_TRIANGLE);
        return *static_cast<const Triangle*>(object->primitive);
    }

    // The flat colour of a background item holding colourText.
    Color backgroundOf(const std::string& colourText)
    {
        // The colour text is wrapped in a background item because that stores the converted colour
        // in a global, with no object needed.
        EXPECT_EQ(parse("background { " + colourText + " }"), 0) << errors_;
        return global_background;
    }

    std::string errors_;
};

// The type is asserted first, since the colour is meaningful just for a flat pigment. A failed
// ASSERT leaves this helper and not the calling test.
void expectFlat(const Pigment& pigment, Color color)
{
    ASSERT_EQ(pigment.type, PIGMENT_COLOR);
    EXPECT_EQ(pigment.color, color);
}

TEST_F(Parsing, TheExampleSceneBuildsEveryItemInReverseOrder)
{
    // The directory has to last through the parse, which reads the image. The length 17 is 11
    // bytes of header and 6 of pixels; it is given because the literal holds NUL bytes.
    TempDir dir;
    // a 2 x 1 raw image: red, blue
    writeFile(dir.file("globe.ppm"), std::string("P6\n2 1\n255\n\xff\x00\x00\x00\x00\xff", 17));
    const std::string scene =
        "// a small scene\n"
        "camera { location <0, 1, -6> sky <0, 1, 0> look_at <0, 0.5, 0> }\n"
        "background { colour red 0.2 green 0.3 blue 0.8 }\n"
        "light_source { <-5, 10, -10> }\n"
        "light_source { <5, 8, -3> }\n"
        "plane { <0, 1, 0>, 0 pigment { color rgb <0.9, 0.9, 0.9> } finish { diffuse 0.8 reflection 0.2 } }\n"
        "plane_point { <0, 0, 10>, <0, 0, -1> pigment { color red 0.4 green 0.4 blue 0.4 } }\n"
        "sphere { <0, 1, 0>, 1 pole <0, 1, 0> equator <1, 0, 0>\n"
        "pigment { image_map { ppm \"" + dir.file("globe.ppm") + "\" } }\n"
        "finish { reflection 0.5 } }\n"
        "sphere { <2, 0.5, 1>, 0.5 }\n"
        "triangle { <-3, 0, 2>, <-1, 0, 2>, <-2, 2, 2> finish { diffuse 0.6 } }\n"
        "triangle_point { <1, 0, 3>, <2, 0, 0>, <0, 2, 0> pigment { color rgb <1, 0.5, 0> } }\n";
    ASSERT_EQ(parse(scene), 0) << errors_;
    EXPECT_EQ(errors_, "");

    // Components are multiplied by 255 and cut off: 0.2 gives 51, 0.3 gives 76.5 and so 76, 0.8
    // gives 204.
    EXPECT_EQ(global_background, (Color{51, 76, 204}));
    EXPECT_EQ(lights(), (std::vector<Light>{{5, 8, -3}, {-5, 10, -10}}));
    ASSERT_EQ(objects().size(), 6u);

    // Index 0 is the triangle_point, the last item of the text, and the checks go back from there
    // to the first plane at index 5.
    const Triangle& pointed = triangleAt(0);
    EXPECT_EQ(pointed.vertex, (Vector{1, 0, 3}));
    // For triangle_point the second and third vectors are edges: the corner <1, 0, 3> plus <2, 0,
    // 0> is (3, 0, 3).
    EXPECT_EQ(Vector_add(pointed.vertex, pointed.edge1), (Vector{3, 0, 3}));
    EXPECT_EQ(Vector_add(pointed.vertex, pointed.edge2), (Vector{1, 2, 3}));
    expectFlat(pointed.pigment, {255, 127, 0});
    EXPECT_EQ(pointed.diffuse, 1.0f);
    EXPECT_EQ(pointed.reflection, 0.0f);

    // For triangle all three vectors are corners and the edges are derived, so adding an edge to
    // the first corner must give back the second or third.
    const Triangle& cornered = triangleAt(1);
    EXPECT_EQ(cornered.vertex, (Vector{-3, 0, 2}));
    EXPECT_EQ(Vector_add(cornered.vertex, cornered.edge1), (Vector{-1, 0, 2}));
    EXPECT_EQ(Vector_add(cornered.vertex, cornered.edge2), (Vector{-2, 2, 2}));
    expectFlat(cornered.pigment, grey);
    EXPECT_EQ(cornered.diffuse, 0.6f);
    EXPECT_EQ(cornered.reflection, 0.0f);

    const Sphere& small = sphereAt(2);
    EXPECT_EQ(small.center, (Vector{2, 0.5f, 1}));
    EXPECT_EQ(small.radius, 0.5f);
    expectFlat(small.pigment, grey);
    EXPECT_EQ(small.diffuse, 1.0f);
    EXPECT_EQ(small.reflection, 0.0f);

    const Sphere& globe = sphereAt(3);
    EXPECT_EQ(globe.center, (Vector{0, 1, 0}));
    EXPECT_EQ(globe.radius, 1.0f);
    EXPECT_EQ(globe.pole, (Vector{0, 1, 0}));
    EXPECT_EQ(globe.equator, (Vector{1, 0, 0}));
    ASSERT_EQ(globe.pigment.type, PIGMENT_BITMAP);
    ASSERT_EQ(globe.pigment.bitmap.width, 2u);
    ASSERT_EQ(globe.pigment.bitmap.height, 1u);
    EXPECT_EQ(Bitmap_colorAt(globe.pigment.bitmap, 0, 0), (Color{255, 0, 0}));
    EXPECT_EQ(Bitmap_colorAt(globe.pigment.bitmap, 1, 0), (Color{0, 0, 255}));
    // Diffuse was not given, so it takes its default of 1, while the reflection comes from the
    // finish clause.
    EXPECT_EQ(globe.diffuse, 1.0f);
    EXPECT_EQ(globe.reflection, 0.5f);

    const Plane& wall = planeAt(4);
    EXPECT_EQ(wall.normal, (Vector{0, 0, -1}));
    EXPECT_EQ(wall.point, (Vector{0, 0, 10}));
    expectFlat(wall.pigment, {102, 102, 102});
    EXPECT_EQ(wall.diffuse, 1.0f);
    EXPECT_EQ(wall.reflection, 0.0f);

    const Plane& floor = planeAt(5);
    EXPECT_EQ(floor.normal, (Vector{0, 1, 0}));
    EXPECT_EQ(floor.distanceFromOrigin, 0.0f);
    // 0.9 times 255 is 229.5, which is cut to 229 and not rounded up.
    expectFlat(floor.pigment, {229, 229, 229});
    EXPECT_EQ(floor.diffuse, 0.8f);
    EXPECT_EQ(floor.reflection, 0.2f);

    EXPECT_EQ(global_camera.location, (Vector{0, 1, -6}));
    EXPECT_EQ(global_camera.lookAt, (Vector{0, 0.5f, 0}));
    EXPECT_EQ(global_camera.sky, (Vector{0, 1, 0}));
    // Zoom and sizes are not in the scene text. They come from the parameters that SetUp stored,
    // so those must be in place before the camera item is parsed.
    EXPECT_EQ(global_camera.zoom, 2.0f);
    EXPECT_EQ(global_camera.worldWidth, 4.0f);
    EXPECT_EQ(global_camera.worldHeight, 3.0f);
    EXPECT_EQ(global_camera.pixelWidth, 320);
    EXPECT_EQ(global_camera.pixelHeight, 240);
}

TEST_F(Parsing, ASphereAloneGetsTheDefaultMaterialAndOrientation)
{
    ASSERT_EQ(parse("sphere { <0,0,0>, 1 }\n"), 0) << errors_;
    const Sphere& sphere = sphereAt(0);
    expectFlat(sphere.pigment, grey);
    EXPECT_EQ(sphere.diffuse, 1.0f);
    EXPECT_EQ(sphere.reflection, 0.0f);
    EXPECT_EQ(sphere.pole, (Vector{0, 1, 0}));
    EXPECT_EQ(sphere.equator, (Vector{1, 0, 0}));
    EXPECT_EQ(global_background, (Color{0, 0, 0}));
    // SetUp stored a zoom of 2, yet the camera stays at 0: the parameters reach it through a
    // camera item and not by themselves.
    EXPECT_EQ(global_camera.zoom, 0.0f) << "no camera item leaves the camera all zero";
    EXPECT_TRUE(LightList_isEmpty(global_lightList));
}

TEST_F(Parsing, FinishClausesDefaultEachValueOnItsOwn)
{
    ASSERT_EQ(parse("sphere { <0,0,0>, 1 finish { } }"
                    "sphere { <0,0,0>, 1 finish { reflection 0.5 } }"
                    "sphere { <0,0,0>, 1 finish { diffuse 0.25 } }"
                    "sphere { <0,0,0>, 1 pole <0,0,2> equator <0,3,0> finish { diffuse 2 reflection -1 } }"),
              0)
        << errors_;
    // Index 3 is the first sphere of the text. An empty finish gives the same 1 and 0 as no finish
    // at all.
    EXPECT_EQ(sphereAt(3).diffuse, 1.0f);
    EXPECT_EQ(sphereAt(3).reflection, 0.0f);
    EXPECT_EQ(sphereAt(2).diffuse, 1.0f);
    EXPECT_EQ(sphereAt(2).reflection, 0.5f);
    EXPECT_EQ(sphereAt(1).diffuse, 0.25f);
    EXPECT_EQ(sphereAt(1).reflection, 0.0f);
    // Values outside 0 to 1 are kept as written, without clamping.
    EXPECT_EQ(sphereAt(0).diffuse, 2.0f);
    EXPECT_EQ(sphereAt(0).reflection, -1.0f);
    // The pole <0,0,2> and the equator <0,3,0> are brought to length 1.
    EXPECT_EQ(sphereAt(0).pole, (Vector{0, 0, 1}));
    EXPECT_EQ(sphereAt(0).equator, (Vector{0, 1, 0}));
}

TEST_F(Parsing, ThePlaneNumberIsTheZOfAPointAndPlanePointTakesThePointFirst)
{
    ASSERT_EQ(parse("plane { <0,0,1>, 5 } plane { <0,1,0>, 5 } plane_point { <0,2,0>, <0,1,0> }"
                    "plane { <0,0,-2>, 5 }"),
              0)
        << errors_;
    // The number 5 becomes the point (0, 0, 5) whatever the normal is, and the distance is the dot
    // product of that point and the normal. It is 5 for the normal <0,0,1> but 0 for <0,1,0>.
    EXPECT_EQ(planeAt(3).point, (Vector{0, 0, 5}));
    EXPECT_EQ(planeAt(3).distanceFromOrigin, 5.0f) << "z = 5";
    EXPECT_EQ(planeAt(2).point, (Vector{0, 0, 5}));
    EXPECT_EQ(planeAt(2).distanceFromOrigin, 0.0f) << "y = 0";
    EXPECT_EQ(planeAt(1).point, (Vector{0, 2, 0}));
    EXPECT_EQ(planeAt(1).normal, (Vector{0, 1, 0}));
    EXPECT_EQ(planeAt(1).distanceFromOrigin, 2.0f) << "y = 2";
    // The normal <0,0,-2> is brought to length 1.
    EXPECT_EQ(planeAt(0).normal, (Vector{0, 0, -1}));
}

TEST_F(Parsing, TrianglePointTakesACornerAndTwoEdges)
{
    // Both items describe one triangle: from the corner <1,1,1> the edges <1,0,0> and <0,1,0> lead
    // to <2,1,1> and <1,2,1>. The stored form must therefore be the same.
    ASSERT_EQ(parse("triangle_point { <1,1,1>, <1,0,0>, <0,1,0> } triangle { <1,1,1>, <2,1,1>, <1,2,1> }"),
              0)
        << errors_;
    const Triangle& corners = triangleAt(0);
    const Triangle& edges = triangleAt(1);
    EXPECT_EQ(edges.vertex, corners.vertex);
    EXPECT_EQ(edges.edge1, corners.edge1);
    EXPECT_EQ(edges.edge2, corners.edge2);
    EXPECT_EQ(edges.edge1, (Vector{1, 0, 0}));
}

TEST_F(Parsing, VectorComponentsAndNumbersAreRoundedToFloat)
{
    ASSERT_EQ(parse("sphere { <0.1, 100000000.5, -0.3>, 0.7 }"), 0) << errors_;
    // Near 100000000 neighbouring floats are 8 apart, so the .5 is lost and the stored value is
    // exactly 100000000.
    EXPECT_EQ(sphereAt(0).center, (Vector{0.1f, 100000000.5f, -0.3f}));
    EXPECT_EQ(sphereAt(0).radius, 0.7f);
}

TEST_F(Parsing, TheLastCameraAndTheLastBackgroundWin)
{
    // A later camera or background replaces the earlier one, whereas lights and objects add up in
    // their lists. The text also shows that a scene without any object is accepted.
    ASSERT_EQ(parse("camera { location <1,2,3> sky <0,1,0> look_at <0,0,0> }\n"
                    "background { color red 1 green 0 blue 0 }\n"
                    "camera { location <4,5,6> sky <0,0,1> look_at <7,8,9> }\n"
                    "background { color rgb <0, 0, 1> }\n"),
              0)
        << errors_;
    EXPECT_EQ(global_camera.location, (Vector{4, 5, 6}));
    EXPECT_EQ(global_camera.sky, (Vector{0, 0, 1}));
    EXPECT_EQ(global_camera.lookAt, (Vector{7, 8, 9}));
    EXPECT_EQ(global_background, (Color{0, 0, 255}));
    EXPECT_TRUE(ObjectList_isEmpty(global_objectList));
}

struct ColorCase {
    std::string text;
    Color color;

    friend void PrintTo(const ColorCase& colorCase, std::ostream* out) { *out << colorCase.text; }
};

// Parsing already brings the gtest base class, so the parameter is added through
// WithParamInterface; TestWithParam would bring in that base a second time.
class ColorConversion : public Parsing, public testing::WithParamInterface<ColorCase> {};

TEST_P(ColorConversion, TruncatesTimes255AndSaturates)
{
    EXPECT_EQ(backgroundOf(GetParam().text), GetParam().color);
}

// Results are cut off and held to 0 to 255: 0.0039 gives 0.9945 and so 0, 0.004 gives 1.02 and so
// 1. The two input forms differ in precision. After red, green and blue the number is multiplied
// as a double, while an rgb vector is rounded to float first, so 0.850980389673 gives 216 in one
// and 217 in the other. Numbers with 400 zeros are beyond a double's range and still end at 255 or
// 0.
INSTANTIATE_TEST_SUITE_P(
    Parsing, ColorConversion,
    testing::Values(
        ColorCase{"color red 0.5 green 1 blue 0", {127, 255, 0}},
        ColorCase{"colour red 0.999 green 0.6 blue 0.2", {254, 153, 51}},
        ColorCase{"color red 1.5 green -0.5 blue 1000", {255, 0, 255}},
        ColorCase{"color red -0.001 green 0.0039 blue 0.004", {0, 0, 1}},
        ColorCase{"color red 1" + std::string(400, '0') + " green -1" + std::string(400, '0') + " blue 0",
                  {255, 0, 0}},
        ColorCase{"color rgb <1.5, -0.5, 0.999>", {255, 0, 254}},
        // 0.850980389673 * 255 is just below 217, its nearest float just above
        ColorCase{"color red 0.850980389673 green 0 blue 0", {216, 0, 0}},
        ColorCase{"color rgb <0.850980389673, 0, 0>", {217, 0, 0}},
        ColorCase{"color rgb <0.6, 0.3, 1" + std::string(60, '0') + ">", {153, 76, 255}}));

// objectsKept counts the objects whose closing brace was read before the error; the one being
// parsed when it occurs is not among them.
struct ErrorCase {
    std::string text;
    int line;
    size_t objectsKept;

    // Quoted and escaped, so that every byte shows in a test's name.
    friend void PrintTo(const ErrorCase& errorCase, std::ostream* out)
    {
        *out << testing::PrintToString(errorCase.text);
    }
};

class SyntaxErrors : public Parsing, public testing::WithParamInterface<ErrorCase> {};

TEST_P(SyntaxErrors, StopAtTheFirstBadTokenAndNameItsLine)
{
    EXPECT_EQ(parse(GetParam().text), 1);
    // Comparing the whole output also shows that a single message is written, even when more bad
    // text follows.
    EXPECT_EQ(errors_, "** line " + std::to_string(GetParam().line) + ":parse error\n");
    EXPECT_EQ(objects().size(), GetParam().objectsKept);
}

INSTANTIATE_TEST_SUITE_P(
    Parsing, SyntaxErrors,
    testing::Values(
        ErrorCase{"", 1, 0},
        ErrorCase{"// nothing\n\n  \n", 4, 0},
        ErrorCase{"sphere { <0,0,0>, 1 } ;", 1, 1},
        ErrorCase{"sphere { <0,0,0>, 1 }\nsphere { <0,0,0>, 1\n", 3, 1},
        ErrorCase{"sphere { <0,0,0>, 1\nfinish { reflection 0.5 diffuse 0.5 } }", 2, 0},
        ErrorCase{"sphere { <0,0,0>, 1 finish { } pigment { color rgb <1,1,1> } }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 pigment { color rgb <1,1,1> } pigment { color rgb <1,1,1> } }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 finish { } finish { } }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 pole <0,1,0> }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1, pole <0,1,0> equator <1,0,0> }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 equator <1,0,0> pole <0,1,0> }", 1, 0},
        ErrorCase{"background { rgb <1,1,1> }", 1, 0},
        ErrorCase{"background { Color rgb <1,1,1> }", 1, 0},
        ErrorCase{"camera { location <0,0,0> look_at <0,0,1> sky <0,1,0> }", 1, 0},
        ErrorCase{"triangle { <0,0,0> <1,0,0>, <0,1,0> }", 1, 0},
        ErrorCase{"triangle { <0,0,0>, <1,0,0>, <0,1,0>, }", 1, 0},
        ErrorCase{"plane { <0,1,0> 5 }", 1, 0},
        ErrorCase{"plane_point { <0,1,0>, 5 }", 1, 0},
        ErrorCase{"light_source { <1,2,3> } }", 1, 0},
        ErrorCase{"light_source { <1,2> }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 pigment { color red 1 blue 1 green 1 } }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 pigment { image_map { \"a.ppm\" } } }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 pigment { image_map { ppm } } }", 1, 0},
        ErrorCase{"sphere { <0,0,0>, 1 pigment { image_map { ppm \"x\" \"y\" } } }", 1, 0},
        ErrorCase{"sphere\n\"a\nb\" { <0,0,0>, 1 }", 3, 0},
        ErrorCase{"plane { <0,1,0>, 0 }\r\n\r\nfoo", 3, 1},
        ErrorCase{"sphere { <0,0,0>, 1 } ]", 1, 1},
        ErrorCase{"sphere { <0,0,0>, +1 }", 1, 0}));

// The second parse starts with the first light still in the scene, so both lights are there at the
// end, the newer one first.
TEST_F(Parsing, AnEndingNewlineOrCommentAfterACompleteItemIsAccepted)
{
    EXPECT_EQ(parse("light_source { <1,2,3> }\n"), 0);
    EXPECT_EQ(errors_, "");
    EXPECT_EQ(parse("light_source { <4,5,6> } // no newline after this"), 0);
    EXPECT_EQ(errors_, "");
    EXPECT_EQ(lights(), (std::vector<Light>{{4, 5, 6}, {1, 2, 3}}));
}

TEST_F(Parsing, AnErrorKeepsEveryCompletedItem)
{
    TempDir dir;
    writeFile(dir.file("one.ppm"), std::string("P6 1 1 255 \x01\x02\x03", 14));
    const std::string scene = "light_source { <1,2,3> }\n"
                              "sphere { <0,0,0>, 1 }\n"
                              "camera { location <0,0,-1> sky <0,1,0> look_at <0,0,0> }\n"
                              "background { color rgb <0,1,0> }\n"
                              "sphere { <0,0,0>, 2 pigment { image_map { ppm \"" +
                              dir.file("one.ppm") + "\" } }\n"
                              "foo }\n";
    EXPECT_EQ(parse(scene), 1);
    EXPECT_EQ(errors_, "** line 6:parse error\n");
    EXPECT_EQ(lights(), (std::vector<Light>{{1, 2, 3}}));
    ASSERT_EQ(objects().size(), 1u);
    EXPECT_EQ(sphereAt(0).radius, 1.0f);
    EXPECT_EQ(global_camera.location, (Vector{0, 0, -1}));
    EXPECT_EQ(global_background, (Color{0, 255, 0}));
}

TEST_F(Parsing, AnImageMapIsReadWhenItsClauseCloses)
{
    // The brace after the file name is what triggers the reading, so the missing file is reported
    // and oops is not reached. In the second text that brace is missing, and the same file name
    // leads to a plain syntax error.
    expectFatal([&] { parse("sphere { <0,0,0>, 1 pigment { image_map { ppm \"/no/such.ppm\" } oops"); },
                "Can't open PPM-file for input");
    Scene_reset();
    EXPECT_EQ(parse("sphere { <0,0,0>, 1 pigment { image_map { ppm \"/no/such.ppm\" oops"), 1);
    EXPECT_EQ(errors_, "** line 1:parse error\n");
}

TEST_F(Parsing, TwoImageMapsOfOneFileAreTwoImages)
{
    TempDir dir;
    writeFile(dir.file("one.ppm"), "P3 1 1 255 7 8 9\n");
    const std::string path = dir.file("one.ppm");
    ASSERT_EQ(parse(SceneWriter()
                        .sphere({0, 0, 0}, 1, {sceneImageMap(path)})
                        .triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {sceneImageMap(path)})
                        .text()),
              0)
        << errors_;
    // The expected text holds the same line twice, once for each image, so the file is read anew
    // for the second object.
    EXPECT_EQ(errors_, "x: 0 y: 0\nx: 0 y: 0\n");
    const Bitmap sphereImage = sphereAt(1).pigment.bitmap;
    const Bitmap triangleImage = triangleAt(0).pigment.bitmap;
    // Different data pointers mean that the two bitmaps do not share their pixels, although the
    // path is the same.
    EXPECT_NE(sphereImage.data, triangleImage.data);
    EXPECT_EQ(Bitmap_colorAt(triangleImage, 0, 0), (Color{7, 8, 9}));
}

TEST_F(Parsing, AnImageMapWithoutPixelsIsRefusedAtOnce)
{
    TempDir dir;
    // The first image has neither width nor height, the second has width 3 and no height; one zero
    // side is enough for the refusal.
    writeFile(dir.file("empty.ppm"), "P6 0 0 255 ");
    writeFile(dir.file("flat.ppm"), "P6 3 0 255 ");
    for (const char* name : {"empty.ppm", "flat.ppm"}) {
        SCOPED_TRACE(name);
        Scene_reset();
        expectFatal([&] { parse(SceneWriter().sphere({0, 0, 0}, 1, {sceneImageMap(dir.file(name))}).text()); },
                    "Image map has no pixels");
    }
}

TEST_F(Parsing, AConstructorRunsWhenItsClosingBraceIsRead)
{
    // The zero normal makes the plane's constructor fail with the message "0", before the stray
    // semicolon can be reported. Without the closing brace the constructor is not run, and the
    // semicolon is a syntax error.
    expectFatal([&] { parse("plane { <0,0,0>, 1 } ;"); }, "0");
    Scene_reset();
    EXPECT_EQ(parse("plane { <0,0,0>, 1 ;"), 1);
    EXPECT_EQ(errors_, "** line 1:parse error\n");
}

// A stream that gives text in one read and fails every read after it.
FILE* failingAfter(std::string& text)
{
    // The string itself is the stream's state: each read removes from it what was handed out. It
    // must outlive the stream and is used up afterwards.
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* into, size_t size) -> ssize_t {
        std::string& rest = *static_cast<std::string*>(cookie);
        // Returning -1 with errno set is how such a read reports a failure; returning 0 would mean
        // a normal end of input.
        if (rest.empty()) {
            errno = EIO;
            return -1;
        }
        // A reader with a small buffer gets the first part now and the remainder with its next
        // read.
        const size_t count = std::min(size, rest.size());
        rest.copy(into, count);
        rest.erase(0, count);
        return static_cast<ssize_t>(count);
    };
    return fopencookie(&text, "r", io);
}

// The token after a closing brace is scanned only once the clause's work is
// done: a failing read of it comes after the image map, the constructor and
// the insertion.
TEST_F(Parsing, AClauseIsDoneBeforeTheTokenAfterItsBraceIsScanned)
{
    // The text is taken by value because the stream eats it up. The default argument is evaluated
    // at the call, so a failure is reported for the calling line and not for this helper.
    const auto expectParseThenFailReading = [](std::string text, const std::string& message, int status,
                                               std::source_location where = std::source_location::current()) {
        FILE* stream = failingAfter(text);
        yyin = stream;
        expectFatal([] { yyparse(); }, message, status, where);
        std::fclose(stream);
        // The stream is closed by now, so yyin must not go on pointing to it.
        yyin = nullptr;
    };
    // The status tells which failure came first: 1 for the constructor or the image map, 2 for the
    // scanner's failed read. If the parser scanned one token ahead before doing its work, the
    // first two cases would end with 2.
    expectParseThenFailReading("plane { <0,0,0>, 1 }", "0", 1);
    Scene_reset();
    expectParseThenFailReading("sphere { <0,0,0>, 1 pigment { image_map { ppm \"/no/such.ppm\" }",
                               "Can't open PPM-file for input", 1);
    Scene_reset();
    // Nothing in this text fails by itself, so the run ends at the read after the last brace. The
    // checks below find the light, the camera and the sphere in place, so all were stored before
    // that read.
    expectParseThenFailReading("light_source { <1,2,3> } camera { location <4,5,6> sky <0,1,0> "
                               "look_at <0,0,0> } sphere { <0,0,0>, 7 }",
                               "input in flex scanner failed", 2);
    EXPECT_EQ(lights(), (std::vector<Light>{{1, 2, 3}}));
    EXPECT_EQ(global_camera.location, (Vector{4, 5, 6}));
    ASSERT_EQ(objects().size(), 1u);
    EXPECT_EQ(sphereAt(0).radius, 7.0f);
}

TEST_F(Parsing, YyerrorWritesTheLineCountAndReturnsOne)
{
    // The line in the message comes from the scanner's global count, so setting that is enough to
    // test yyerror without a parse.
    linecount = 42;
    int result = 0;
    EXPECT_EQ(capturedStderr([&] { result = yyerror("parser stack overflow"); }),
              "** line 42:parser stack overflow\n");
    EXPECT_EQ(result, 1);
}

TEST_F(Parsing, AResetForgetsTheSceneAndTheLineCount)
{
    ASSERT_EQ(parse("light_source { <1,2,3> }\nsphere { <0,0,0>, 1 }\n"
                    "background { color rgb <1,1,1> }\ncamera { location <0,0,0> sky <0,1,0> look_at <0,0,1> }\n"
                    "foo"),
              1);
    Scene_reset();
    EXPECT_TRUE(ObjectList_isEmpty(global_objectList));
    EXPECT_TRUE(LightList_isEmpty(global_lightList));
    EXPECT_EQ(global_background, (Color{0, 0, 0}));
    EXPECT_EQ(global_camera.location, (Vector{0, 0, 0}));
    // The parameters from SetUp are cleared as well, so they have to be stored again before
    // another camera item is parsed.
    EXPECT_EQ(global_parameters.pixelWidth, 0);
    EXPECT_EQ(linecount, 1);
    EXPECT_EQ(parse("bar"), 1);
    EXPECT_EQ(errors_, "** line 1:parse error\n");
}

}  // namespace
