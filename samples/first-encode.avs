# A first encode: four seconds of test picture and tone (sample-source.avi, which the build makes
# beside this script in <build>/samples), cropped, resized, converted and resampled.
AVISource("sample-source.avi")
Crop(8, 8, -8, -8)
LanczosResize(320, 240)
ConvertToYV12()
ResampleAudio(44100)
FadeOut(12)
