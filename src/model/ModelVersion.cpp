// Keeps the model library non-empty until its first units arrive.
namespace vq_model_detail {
int ModelLibraryPresent = 1;
}
