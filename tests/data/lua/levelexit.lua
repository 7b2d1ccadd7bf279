-- A switch that ends its level: any number other than 0 sends the output.
function EvaluateSwitch()
  return 1
end
